// A libFuzzer-compatible driver for builds without libFuzzer: runs the seeds,
// then a fixed number of inputs made from them by random but repeatable
// mutations (fixed seed), or the files named on the command line.
//   fuzz_<target> [--runs=N] [--seed=S] [--max-rss-growth-mb=M] [file...]
// With --max-rss-growth-mb, an input during which the process's resident
// memory rose more than M MiB above where it stood before fails the run
// (Linux: the peak is reset before each input through /proc/self/clear_refs),
// so a parser that blows small inputs up in memory is caught even when what
// it finally returns is small.
#include "fuzz_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

// Pieces that stress JSON, HTTP and path parsers.
const char *const kTokens[] = {"[",      "]",     "{",   "}",    "\"",   "\\",    ":",     ",",   "\\u0000",
                               "\\ud800", "1e300", "-0",  "null", "true", "18446744073709551615",
                               "\r\n",   "\n",    "\r",  " ",    "/",    "?",     "#",     "%",   "%00",
                               "%1B",    "\x1b",  "\xff", "\xc3", "..",    "\t",    "=",   "&"};

std::string mutate(std::string input, std::mt19937_64 &rng) {
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    const int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 8) {
        case 0:  // flip a byte
            if (!input.empty()) input[pick(input.size())] ^= char(1 << (rng() % 8));
            break;
        case 1:  // insert a token
            input.insert(pick(input.size() + 1), kTokens[pick(std::size(kTokens))]);
            break;
        case 2:  // delete a range
            if (!input.empty()) {
                const size_t at = pick(input.size());
                input.erase(at, 1 + pick(std::min<size_t>(16, input.size() - at)));
            }
            break;
        case 3: {  // duplicate a range
            if (input.empty()) break;
            const size_t at = pick(input.size());
            const size_t len = 1 + pick(std::min<size_t>(64, input.size() - at));
            input.insert(pick(input.size() + 1), input.substr(at, len));
            break;
        }
        case 4: {  // deep nesting: a run of openers, sometimes closed
            const size_t depth = 1 + pick(rng() % 4 == 0 ? 120000 : 600);
            const bool array = rng() % 2;
            const size_t at = pick(input.size() + 1);
            std::string open, close;
            for (size_t i = 0; i < depth; ++i) open += array ? "[" : "{\"a\":";
            if (rng() % 2) close.assign(depth, array ? ']' : '}');
            input.insert(at, open + "1" + close);
            break;
        }
        case 5:  // truncate
            input.resize(pick(input.size() + 1));
            break;
        case 6:  // a random byte
            input.insert(pick(input.size() + 1), 1, char(rng() & 0xff));
            break;
        default:  // splice a token run
            for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i)
                input.insert(pick(input.size() + 1), kTokens[pick(std::size(kTokens))]);
            break;
        }
    }
    if (input.size() > 512 * 1024) input.resize(512 * 1024);
    return input;
}

// A "<key> <n> kB" line of /proc/self/status, in KiB; -1 when missing.
long statusKiB(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0) return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

// The resident-memory bound per input, in KiB; 0 for none.
long maxGrowthKiB = 0;

void run(const std::string &input) {
    long before = 0;
    if (maxGrowthKiB > 0) {
        std::ofstream("/proc/self/clear_refs") << "5";
        before = statusKiB("VmRSS:");
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    if (maxGrowthKiB > 0) {
        const long growth = statusKiB("VmHWM:") - before;
        if (growth > maxGrowthKiB) {
            const std::string what = "resident memory rose by " + std::to_string(growth / 1024) + " MiB (limit " +
                                     std::to_string(maxGrowthKiB / 1024) + " MiB)";
            fuzzFailure(what.c_str(), input);
        }
    }
}

} // namespace

[[noreturn]] void fuzzFailure(const char *what, const std::string &input) {
    std::fprintf(stderr, "fuzz check failed: %s\ninput (%zu bytes): ", what, input.size());
    for (const unsigned char c : input.substr(0, 400)) {
        if (c >= 0x20 && c < 0x7f) std::fputc(c, stderr);
        else std::fprintf(stderr, "\\x%02x", c);
    }
    std::fputc('\n', stderr);
    std::abort();
}

int main(int argc, char **argv) {
    long runs = 10000;
    unsigned long long seed = 0x636f7276616e656cULL;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::strtol(argv[i] + 7, nullptr, 10);
        else if (std::strncmp(argv[i], "--seed=", 7) == 0) seed = std::strtoull(argv[i] + 7, nullptr, 10);
        else if (std::strncmp(argv[i], "--max-rss-growth-mb=", 20) == 0)
            maxGrowthKiB = std::strtol(argv[i] + 20, nullptr, 10) * 1024;
        else files.emplace_back(argv[i]);
    }
    if (!files.empty()) {
        for (const std::string &path : files) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            run(text.str());
        }
        return 0;
    }
    const std::vector<std::string> seeds = fuzzSeeds();
    for (const std::string &s : seeds) run(s);
    std::mt19937_64 rng(seed);
    std::vector<std::string> pool = seeds;
    for (long i = 0; i < runs; ++i) {
        std::string input = mutate(pool[size_t(rng() % pool.size())], rng);
        run(input);
        // Keep some mutants as parents, so changes pile up.
        if (input.size() < 4096 && rng() % 16 == 0) {
            if (pool.size() < 256) pool.push_back(std::move(input));
            else pool[size_t(rng() % pool.size())] = std::move(input);
        }
    }
    std::printf("%ld inputs, no failure\n", runs + long(seeds.size()));
    return 0;
}
