// Preloaded into a run, this makes the system one without a CP932
// converter, as a minimal system is: iconv_open refuses CP932 either way
// and opens every other conversion as the C library does.
#include <dlfcn.h>
#include <iconv.h>
#include <strings.h>

#include <cerrno>

namespace {

bool IsCp932(const char* code) { return code != nullptr && ::strcasecmp(code, "CP932") == 0; }

}  // namespace

extern "C" iconv_t iconv_open(const char* to, const char* from) {
    if (IsCp932(to) || IsCp932(from)) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    using Open = iconv_t (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "iconv_open"));
    return real(to, from);
}
