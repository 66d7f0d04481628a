// One GET of a URL by a fresh client, as the update run makes it, its body counted and dropped; prints the
// seconds the GET took, the bytes fetched and the process's peak resident size in KiB. For comparing the
// client with another program on the same server, plain or https.
#include "bench/http/CountingSink.h"
#include "download/HttpClient.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

std::int64_t PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fetch_once URL\n");
        return 2;
    }
    try {
        morvel::SystemNetwork network;
        morvel::HttpClient http{network};
        morvel::bench::CountingSink content;
        const auto start = std::chrono::steady_clock::now();
        http.Get(argv[1], content);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f %lld %lld\n", took.count(), static_cast<long long>(content.Size()),
                    static_cast<long long>(PeakKiB()));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "fetch_once: %s\n", failure.what());
        return 1;
    }
    return 0;
}
