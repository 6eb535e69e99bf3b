// ten_filters: writes the capture bench's filter file: ten filters, one station each in both
// directions with a protocol; only the tenth matches the bench's frames (sent to
// 02:00:00:00:00:02, type 0x88B5), so in mode 1 the capture program walks all ten for every
// frame and keeps them all.
//   ten_filters FILE.flt

#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "ten_station_filters.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ten_filters FILE.flt\n");
        return 2;
    }
    FiltDoc set(false);
    addTenStationFilters(set);
    std::ofstream out(argv[1], std::ios::binary);
    writeFilterFile(out, set);
    return out ? 0 : 1;
}
