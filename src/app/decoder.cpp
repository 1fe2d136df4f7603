// The decoder processes' program: started by the application with --serve and a socket as
// descriptor 3 (KTDecoderPool), it reads image files for it until the socket closes.

#include "KTDecoderServer.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr, "vireoscope-decoder reads image files for Vireoscope, which starts it.\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    return KTDecoderServer::run(3);
}
