// Static destructors are registered here by the compiler. The program ends
// through DOS, which takes back all of its memory, so none of them is run.
extern "C" {

void* __dso_handle = nullptr;

int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

}  // extern "C"
