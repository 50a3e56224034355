// Files for the fuzz targets whose code under test reads from paths: one
// scratch directory per process (removed at exit), files written whole.
#ifndef FUZZ_FUZZ_FILES_H
#define FUZZ_FUZZ_FILES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace fuzz {

class ScratchDir {
public:
    static const std::string& path()
    {
        static ScratchDir dir;
        return dir.path_;
    }

private:
    // In memory (/dev/shm) where there is one: every run writes its files.
    ScratchDir()
    {
        char shm[] = "/dev/shm/lpr_fuzz_XXXXXX";
        char tmp[] = "/tmp/lpr_fuzz_XXXXXX";
        const char* d = mkdtemp(shm);
        if (d == nullptr) d = mkdtemp(tmp);
        if (d == nullptr) {
            std::fprintf(stderr, "fuzz: no scratch directory\n");
            std::abort();
        }
        path_ = d;
    }
    ~ScratchDir()
    {
        if (DIR* d = opendir(path_.c_str())) {
            while (const dirent* e = readdir(d)) {
                if (e->d_name[0] != '.') unlink((path_ + "/" + e->d_name).c_str());
            }
            closedir(d);
        }
        rmdir(path_.c_str());
    }
    std::string path_;
};

// Writes the bytes as the file's whole content.
inline void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

} // namespace fuzz

#endif
