#pragma once
// Keeps Mesa's GL drivers loaded to the end of the process. A driver unloaded when the
// display closes takes its globals with it, so the leak checker no longer sees what they
// point to, and it cannot name the driver in the allocation stacks either.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace testutil {

inline void keep_gl_drivers_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (info->dlpi_name && strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace testutil
