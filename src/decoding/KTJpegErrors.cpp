/*
 * Turns libjpeg errors into a long jump and silences its messages.
 */
#include "KTJpegErrors.h"

namespace {

[[noreturn]] void exitOnError(j_common_ptr info)
{
    // This cast works only because manager is the struct's first member.
    std::longjmp(reinterpret_cast<KTJpegErrors *>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

} // namespace

void KTJpegErrors::install(jpeg_decompress_struct *info)
{
    info->err = jpeg_std_error(&manager);
    manager.error_exit = exitOnError;
    manager.output_message = ignoreMessage;
}
