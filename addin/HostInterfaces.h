// The host platform's value record and interfaces, and the three interface classes through which
// it drives a component. The platform calls every operation by its position in the table, so the
// declaration order below is the binary interface.
#pragma once

#include <cstddef>
#include <cstdint>

// The platform is built with MSVC on Windows: each interface table begins with one deleting
// destructor that takes the delete flag, and i386 member functions use thiscall. On Linux it is
// built with GCC, whose virtual destructor fills two entries.
#if defined(_WIN32)
#if defined(__i386__)
#define HOST_CALL __attribute__((thiscall))
#else
#define HOST_CALL
#endif
#define HOST_DESTRUCTOR_SLOT(Class)                                   \
 public:                                                              \
  virtual void* HOST_CALL DeletingDestructor(unsigned int flags) = 0; \
                                                                      \
 protected:                                                           \
  ~Class() = default;                                                 \
                                                                      \
 public:
#else
#define HOST_CALL
#define HOST_DESTRUCTOR_SLOT(Class) \
 public:                            \
  virtual ~Class() = default;
#endif

// Type tags of HostVariant.
enum HostVariantType : uint16_t {
  kVariantEmpty = 0,
  kVariantInt16 = 2,
  kVariantInt32 = 3,
  kVariantNarrowText = 8,
  kVariantWideText = 22,
  kVariantBlob = 23,
};

// The platform's tagged value: 48 bytes, value at byte 0, length right after the pointer, tag at
// byte 44.
struct HostVariant {
  void* value;
  uint32_t length;
  unsigned char reserved[44 - sizeof(void*) - sizeof(uint32_t)];
  uint16_t type;
  uint16_t reserved2;
};
static_assert(sizeof(HostVariant) == 48);
static_assert(offsetof(HostVariant, value) == 0);
static_assert(offsetof(HostVariant, length) == sizeof(void*));
static_assert(offsetof(HostVariant, type) == 44);

// Blocks handed to the platform come from here and belong to it from then on.
class HostMemoryManager {
  HOST_DESTRUCTOR_SLOT(HostMemoryManager)
  virtual bool HOST_CALL AllocateBlock(void** block, uint32_t size) = 0;
  virtual void HOST_CALL ReleaseBlock(void** block) = 0;
};

// The platform's error channel.
class HostConnection {
  HOST_DESTRUCTOR_SLOT(HostConnection)
  virtual bool HOST_CALL ReportError(uint16_t code, const char16_t* source,
                                     const char16_t* description, int32_t status) = 0;
};

class IInitDoneBase {
  HOST_DESTRUCTOR_SLOT(IInitDoneBase)
  virtual bool HOST_CALL AcceptConnection(HostConnection* connection) = 0;
  virtual bool HOST_CALL AcceptMemoryManager(HostMemoryManager* memoryManager) = 0;
  virtual int32_t HOST_CALL InterfaceVersion() = 0;
  virtual void HOST_CALL Finish() = 0;
};

class ILanguageExtenderBase {
  HOST_DESTRUCTOR_SLOT(ILanguageExtenderBase)
  virtual bool HOST_CALL ExtensionName(char16_t** name) = 0;
  virtual int32_t HOST_CALL PropertyCount() = 0;
  virtual int32_t HOST_CALL LookupProperty(const char16_t* name) = 0;
  virtual const char16_t* HOST_CALL PropertyName(int32_t property, int32_t language) = 0;
  virtual bool HOST_CALL ReadProperty(int32_t property, HostVariant* value) = 0;
  virtual bool HOST_CALL WriteProperty(int32_t property, HostVariant* value) = 0;
  virtual bool HOST_CALL CanReadProperty(int32_t property) = 0;
  virtual bool HOST_CALL CanWriteProperty(int32_t property) = 0;
  virtual int32_t HOST_CALL MethodCount() = 0;
  virtual int32_t HOST_CALL LookupMethod(const char16_t* name) = 0;
  virtual const char16_t* HOST_CALL MethodName(int32_t method, int32_t language) = 0;
  virtual int32_t HOST_CALL ParameterCount(int32_t method) = 0;
  virtual bool HOST_CALL ParameterDefault(int32_t method, int32_t parameter,
                                          HostVariant* value) = 0;
  virtual bool HOST_CALL MethodHasResult(int32_t method) = 0;
  virtual bool HOST_CALL InvokeProcedure(int32_t method, HostVariant* arguments, int32_t count) = 0;
  virtual bool HOST_CALL InvokeFunction(int32_t method, HostVariant* result, HostVariant* arguments,
                                        int32_t count) = 0;
};

class LocaleBase {
  HOST_DESTRUCTOR_SLOT(LocaleBase)
  virtual void HOST_CALL ApplyLocale(const char16_t* locale) = 0;
};

// What GetClassObject hands out: the object's first interface part.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
#if defined(_WIN32)
 protected:
  ~IComponentBase() = default;
#else
 public:
  ~IComponentBase() override = default;
#endif
};
