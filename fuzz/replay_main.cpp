// Replay runner: the fuzz targets without libFuzzer. Runs every file of the
// given corpus directories (or files), then a fixed number of pseudo-random
// inputs from a fixed seed: half fresh random bytes, half corpus entries with a
// few bytes changed. The same arguments give the same inputs on every host.
//
//   <target>_replay [--random N] [--seed S] [--max-len L] [--quiet] PATH...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// splitmix64: a fixed-width generator whose sequence does not depend on the
// host's standard library.
struct Rng {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

bool ReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out->clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool CollectPaths(const std::string& path, std::vector<std::string>* files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return true;
    }
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) files->push_back(path + "/" + n);
    return true;
}

// Runs one input from its own heap copy of exactly its size, so a read past the
// end of the input is a read past a heap block.
void RunOne(const std::vector<uint8_t>& input)
{
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
    if (copy == nullptr) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(2);
    }
    if (!input.empty()) std::memcpy(copy, input.data(), input.size());
    LLVMFuzzerTestOneInput(copy, input.size());
    std::free(copy);
}

void Mutate(Rng& rng, std::vector<uint8_t>* v, size_t max_len)
{
    const size_t edits = 1 + rng.below(4);
    for (size_t e = 0; e < edits; ++e) {
        switch (rng.below(4)) {
        case 0:  // flip a bit
            if (!v->empty()) (*v)[rng.below(v->size())] ^= static_cast<uint8_t>(1u << rng.below(8));
            break;
        case 1:  // overwrite a byte with an interesting value
            if (!v->empty()) {
                static const uint8_t kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10, 0x40};
                (*v)[rng.below(v->size())] = kValues[rng.below(sizeof kValues)];
            }
            break;
        case 2:  // insert a random byte
            if (v->size() < max_len) v->insert(v->begin() + static_cast<long>(rng.below(v->size() + 1)),
                                               static_cast<uint8_t>(rng.next()));
            break;
        default:  // cut the tail
            if (!v->empty()) v->resize(rng.below(v->size()));
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long random_count = 0;
    uint64_t seed = 1;
    size_t max_len = 512;
    bool quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--random" && i + 1 < argc) {
            random_count = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--max-len" && i + 1 < argc) {
            max_len = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--quiet") {
            quiet = true;
        } else if (!CollectPaths(a, &files)) {
            std::fprintf(stderr, "cannot read %s\n", a.c_str());
            return 2;
        }
    }

    std::vector<std::vector<uint8_t>> corpus;
    for (const std::string& f : files) {
        std::vector<uint8_t> input;
        if (!ReadFile(f, &input)) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 2;
        }
        if (!quiet) std::printf("replay %s (%zu bytes)\n", f.c_str(), input.size());
        std::fflush(stdout);
        RunOne(input);
        corpus.push_back(std::move(input));
    }

    Rng rng{seed};
    for (unsigned long i = 0; i < random_count; ++i) {
        std::vector<uint8_t> input;
        if (!corpus.empty() && (i & 1u) != 0) {
            input = corpus[rng.below(corpus.size())];
            Mutate(rng, &input, max_len);
        } else {
            input.resize(rng.below(max_len + 1));
            for (uint8_t& b : input) b = static_cast<uint8_t>(rng.next() >> 56);
        }
        if (!quiet) std::printf("random input %lu (%zu bytes)\n", i, input.size());
        std::fflush(stdout);
        RunOne(input);
    }
    std::printf("%zu corpus files and %lu random inputs passed\n", corpus.size(), random_count);
    return 0;
}
