// Replay driver for fuzz targets: runs every seed file, then a bounded series of mutated inputs.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>
#include "../tests/support/HostFileBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// xorshift64*: deterministic, so a failing mutation reproduces from its iteration number.
struct Random {
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }
};

// Mutations in the spirit of libFuzzer's: flips, interesting bytes, cuts, splices, repeats.
void Mutate(std::vector<uint8_t>& input, const std::vector<std::vector<uint8_t>>& seeds, Random& rng) {
    static const uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, '"', '\\', '{', '}', '[', ']',
                                           ',', ':', '=', '#', '\n', '\r', '0', '9', '.', '-', 'e'};
    int rounds = 1 + static_cast<int>(rng.Below(8));
    for (int r = 0; r < rounds; ++r) {
        switch (rng.Below(8)) {
        case 0:  // flip a bit
            if (!input.empty())
                input[rng.Below(input.size())] ^= static_cast<uint8_t>(1u << rng.Below(8));
            break;
        case 1:  // overwrite with an interesting byte
            if (!input.empty())
                input[rng.Below(input.size())] = kInteresting[rng.Below(sizeof kInteresting)];
            break;
        case 2:  // insert an interesting byte
            input.insert(input.begin() + static_cast<long>(rng.Below(input.size() + 1)),
                         kInteresting[rng.Below(sizeof kInteresting)]);
            break;
        case 3:  // truncate
            input.resize(rng.Below(input.size() + 1));
            break;
        case 4: {  // erase a range
            if (input.empty())
                break;
            size_t at = rng.Below(input.size());
            size_t n = 1 + rng.Below(input.size() - at);
            input.erase(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n));
            break;
        }
        case 5: {  // duplicate a range (deep nesting, long runs)
            if (input.empty() || input.size() > (1u << 20))
                break;
            size_t at = rng.Below(input.size());
            size_t n = 1 + rng.Below(input.size() - at);
            std::vector<uint8_t> piece(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n));
            size_t times = 1 + rng.Below(16);
            for (size_t t = 0; t < times; ++t)
                input.insert(input.begin() + static_cast<long>(at), piece.begin(), piece.end());
            break;
        }
        case 6: {  // splice in part of another seed
            if (seeds.empty())
                break;
            const std::vector<uint8_t>& other = seeds[rng.Below(seeds.size())];
            if (other.empty())
                break;
            size_t from = rng.Below(other.size());
            size_t n = 1 + rng.Below(other.size() - from);
            input.insert(input.begin() + static_cast<long>(rng.Below(input.size() + 1)),
                         other.begin() + static_cast<long>(from), other.begin() + static_cast<long>(from + n));
            break;
        }
        default:  // random byte
            if (!input.empty())
                input[rng.Below(input.size())] = static_cast<uint8_t>(rng.Next());
            break;
        }
    }
}

// The input being run, for the note when it aborts: "seed" or "mutated input", and its number.
const char* gRunning = "no input";
size_t gRunningIndex = 0;

// abort() under Windows writes its message to a console alone: a run whose output is a file or a
// pipe would end without a word. The handler names the input, and abort() then ends the run.
extern "C" void NoteAbort(int) {
    std::fprintf(stderr, "the %s %zu aborted\n", gRunning, gRunningIndex);
    std::fflush(stderr);
}

void RunInput(const char* kind, size_t index, const std::vector<uint8_t>& input) {
    gRunning = kind;
    gRunningIndex = index;
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

// Usage: fuzzreplay_<Name> [--reverse] <corpus folder> [mutated inputs] [seed]
// --reverse runs the same inputs back to front (mutated inputs first, last one first, then the
// seeds): every input must stand on its own, so the outcome is the same in either order.
int main(int argc, char** argv) {
    bool reverse = argc > 1 && std::strcmp(argv[1], "--reverse") == 0;
    if (reverse) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--reverse] CORPUS_DIR [ITERATIONS] [SEED]\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<uint8_t>> seeds;
    if (DIR* dir = opendir(argv[1])) {
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            seeds.push_back(ReadHostFileBytes(std::string(argv[1]) + "/" + name));
    }
    seeds.push_back({});  // the empty input is always a case
    long iterations = argc > 2 ? std::atol(argv[2]) : 1000;
    if (iterations < 0)
        iterations = 0;
    Random rng{argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 0x9E3779B97F4A7C15ULL};

    // The generator's state before each mutated input: input i is rebuilt from states[i] alone,
    // so the series can be run in either order without holding every input at once.
    std::vector<uint64_t> states(static_cast<size_t>(iterations));
    for (uint64_t& state : states) {
        state = rng.state;
        std::vector<uint8_t> input = seeds[rng.Below(seeds.size())];
        Mutate(input, seeds, rng);
    }
    auto runMutated = [&](size_t i) {
        Random replay{states[i]};
        std::vector<uint8_t> input = seeds[replay.Below(seeds.size())];
        Mutate(input, seeds, replay);
        RunInput("mutated input", i, input);
    };

    // A first line, so that a run that ends without its last one is known to have started.
    std::printf("replaying %zu seeds and %ld mutated inputs%s\n", seeds.size(), iterations,
                reverse ? " in reverse order" : "");
    std::fflush(stdout);
    std::signal(SIGABRT, NoteAbort);
    if (!reverse) {
        for (size_t i = 0; i < seeds.size(); ++i)
            RunInput("seed", i, seeds[i]);
        for (size_t i = 0; i < states.size(); ++i)
            runMutated(i);
    } else {
        for (size_t i = states.size(); i-- > 0;)
            runMutated(i);
        for (size_t i = seeds.size(); i-- > 0;)
            RunInput("seed", i, seeds[i]);
    }
    std::printf("%zu seeds and %ld mutated inputs ran cleanly%s\n", seeds.size(), iterations,
                reverse ? " in reverse order" : "");
    return 0;
}
