// A process to interrupt on the Laplacian's road through its temporary
// raster: installs the interruption handler as the programs do, then runs
// the Laplacian of Gaussian of a 256 x 256 byte raster named SOURCE through
// its temporary raster over and over (each run writes a temporary LAN
// raster beside SOURCE and removes it), until a signal ends it.
//
//   log_interrupt_probe SOURCE
//
// It ends with status 1 when a run fails, and never on its own otherwise.
#include "erdasimg/ErdasImage.h"
#include "imaging/ImgProcess.h"
#include "platform/InterruptCleanup.h"

#include <cstdint>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    qv::InstallInterruptCleanup();
    CErdasImage src, dst;
    LanHeader h = *src.GetHeader();
    h.ICOLS = 256;
    h.IROWS = 256;
    h.NBANDS = 1;
    h.IPACK = LAN_U8;
    if (src.CreateFromHeader(&h, false) != 1)
        return 1;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            src.SetPixel(0, r, c, double((std::uint32_t(r) * 73856093u ^ std::uint32_t(c) * 19349663u) % 251u));
    src.SetFileName(argv[1]);
    h.IPACK = LAN_F32;
    if (dst.CreateFromHeader(&h, false) != 1)
        return 1;
    CImgProcess proc;
    for (;;)
        if (proc.LaplacianOfGaussianViaTempFile(&src, 2.0, &dst) != 1)
            return 1;
}
