// The component class: the one object the host creates and drives through three interface tables.
#pragma once

#include <string>

#include "addin/HostInterfaces.h"

class Miravelle final : public IComponentBase {
 public:
  Miravelle() = default;
  Miravelle(const Miravelle&) = delete;
  Miravelle& operator=(const Miravelle&) = delete;

  // Appended to the first table, right after the IInitDoneBase operations: declared first.
  virtual char16_t* HOST_CALL MakePropertyName(int32_t property, int32_t language);

#if defined(_WIN32)
  void* HOST_CALL DeletingDestructor(unsigned int flags) override;
#endif

  // IInitDoneBase
  bool HOST_CALL AcceptConnection(HostConnection* connection) override;
  bool HOST_CALL AcceptMemoryManager(HostMemoryManager* memoryManager) override;
  int32_t HOST_CALL InterfaceVersion() override;
  void HOST_CALL Finish() override;

  // ILanguageExtenderBase
  bool HOST_CALL ExtensionName(char16_t** name) override;
  int32_t HOST_CALL PropertyCount() override;
  int32_t HOST_CALL LookupProperty(const char16_t* name) override;
  const char16_t* HOST_CALL PropertyName(int32_t property, int32_t language) override;
  bool HOST_CALL ReadProperty(int32_t property, HostVariant* value) override;
  bool HOST_CALL WriteProperty(int32_t property, HostVariant* value) override;
  bool HOST_CALL CanReadProperty(int32_t property) override;
  bool HOST_CALL CanWriteProperty(int32_t property) override;
  int32_t HOST_CALL MethodCount() override;
  int32_t HOST_CALL LookupMethod(const char16_t* name) override;
  const char16_t* HOST_CALL MethodName(int32_t method, int32_t language) override;
  int32_t HOST_CALL ParameterCount(int32_t method) override;
  bool HOST_CALL ParameterDefault(int32_t method, int32_t parameter, HostVariant* value) override;
  bool HOST_CALL MethodHasResult(int32_t method) override;
  bool HOST_CALL InvokeProcedure(int32_t method, HostVariant* arguments, int32_t count) override;
  bool HOST_CALL InvokeFunction(int32_t method, HostVariant* result, HostVariant* arguments,
                                int32_t count) override;

  // LocaleBase
  void HOST_CALL ApplyLocale(const char16_t* locale) override;

#if defined(_WIN32)
 private:
  ~Miravelle() = default;
#else
  ~Miravelle() override = default;
#endif

 private:
  // Copies text with its NUL into a new host block; null without a memory manager or a block.
  char16_t* CopyToHostBlock(const std::u16string& text);

  HostConnection* connection_ = nullptr;
  HostMemoryManager* memoryManager_ = nullptr;
  std::u16string fileName_;  // the FileName property
};
