#include "installer/archive/name_table.h"

uint64_t nameHash(const std::string& name) {  // FNV-1a
    uint64_t h = 14695981039346656037u;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211u;
    return h;
}
