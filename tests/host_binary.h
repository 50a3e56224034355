// What a separately built host binds to: the dynamic symbols and needed
// libraries of a shared library (read from its ELF file), and the slots of an
// interface object's virtual table.
#ifndef TESTS_HOST_BINARY_H
#define TESTS_HOST_BINARY_H

#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace test_support {

struct DynamicSymbols {
    std::set<std::string> exported;   // defined, global or weak, default visibility
    std::set<std::string> undefined;
    std::vector<std::string> needed;  // DT_NEEDED entries
    bool ok = false;
};

// Reads the dynamic symbol table of an ELF file of this process's class.
inline DynamicSymbols ReadDynamicSymbols(const std::string& path)
{
    DynamicSymbols out;
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(ElfW(Ehdr))) {
        return out;
    }
    const char* base = bytes.data();
    const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_shoff == 0 ||
        eh->e_shoff + static_cast<size_t>(eh->e_shnum) * sizeof(ElfW(Shdr)) > bytes.size()) {
        return out;
    }
    const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(base + eh->e_shoff);
    auto in_file = [&](size_t off, size_t len) { return off <= bytes.size() && len <= bytes.size() - off; };
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM && sh[i].sh_type != SHT_DYNAMIC) {
            continue;
        }
        const ElfW(Shdr)& strtab = sh[sh[i].sh_link];
        if (!in_file(sh[i].sh_offset, sh[i].sh_size) || !in_file(strtab.sh_offset, strtab.sh_size)) {
            return out;
        }
        const char* str = base + strtab.sh_offset;
        auto name_at = [&](size_t off) { return off < strtab.sh_size ? std::string(str + off) : std::string(); };
        if (sh[i].sh_type == SHT_DYNAMIC) {
            const auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(base + sh[i].sh_offset);
            for (size_t k = 0; k < sh[i].sh_size / sizeof(ElfW(Dyn)); ++k) {
                if (dyn[k].d_tag == DT_NEEDED) {
                    out.needed.push_back(name_at(dyn[k].d_un.d_val));
                }
            }
            continue;
        }
        const auto* sym = reinterpret_cast<const ElfW(Sym)*>(base + sh[i].sh_offset);
        for (size_t k = 1; k < sh[i].sh_size / sizeof(ElfW(Sym)); ++k) {
            const unsigned bind = ELF32_ST_BIND(sym[k].st_info);
            if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) {
                continue;
            }
            const std::string name = name_at(sym[k].st_name);
            if (sym[k].st_shndx == SHN_UNDEF) {
                out.undefined.insert(name);
            } else if (ELF32_ST_VISIBILITY(sym[k].st_other) == STV_DEFAULT) {
                out.exported.insert(name);
            }
        }
    }
    out.ok = true;
    return out;
}

// Slot i of the object's virtual table as a function of the given type: the
// call a separately built host makes.
template <class Fn, class T>
Fn Slot(T* p, int i)
{
    void** table = *reinterpret_cast<void***>(p);
    return reinterpret_cast<Fn>(table[i]);
}

} // namespace test_support

#endif
