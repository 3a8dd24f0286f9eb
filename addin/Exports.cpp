// The three functions the host finds by name: list the classes, create and destroy an object.
#include <cstdint>
#include <new>

#include "addin/Miravelle.h"

#if defined(_WIN32)
#define ADDIN_EXPORT __declspec(dllexport)
#else
#define ADDIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

ADDIN_EXPORT const char16_t* GetClassNames() {
  // One class, no separator; the text lives as long as the module.
  static const char16_t kClassNames[] = u"Miravelle";
  return kClassNames;
}

// The class name is not looked at: every object is a Miravelle.
ADDIN_EXPORT long GetClassObject(const char16_t*, IComponentBase** object) {
  if (object == nullptr) return 0;
  if (*object != nullptr) return 1;
  Miravelle* created = new (std::nothrow) Miravelle();
  *object = created;
  if (created == nullptr) return 0;
  // long may be narrower than a pointer (64-bit Windows): 0 and 1 would read as failure or
  // "already created".
  long result = static_cast<long>(reinterpret_cast<uintptr_t>(*object));
  if (result == 0 || result == 1) result = 2;
  return result;
}

ADDIN_EXPORT long DestroyObject(IComponentBase** object) {
  if (object == nullptr || *object == nullptr) return -1;
#if defined(_WIN32)
  static_cast<IInitDoneBase*>(*object)->DeletingDestructor(1);
#else
  delete *object;
#endif
  *object = nullptr;
  return 0;
}

}  // extern "C"
