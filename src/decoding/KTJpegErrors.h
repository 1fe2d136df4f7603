#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

/// libjpeg's error handling for our decodes and header reads: an error is a long jump back to
/// the setjmp on `jump`, and warnings are not printed (a damaged but readable file decodes as far
/// as it goes, as with Qt's reader). The code between the setjmp and the jump must hold no object
/// with a destructor. Only for sources that include libjpeg themselves.
struct KTJpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;

    /// Makes `info` report to these errors; call before jpeg_create_decompress.
    void install(jpeg_decompress_struct *info);
};
