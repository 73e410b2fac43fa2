// Activation of Ombrel.Sorvane as an application does it: by class name,
// through the platform, from the class's registration.
#include <gtest/gtest.h>

#include "Application.h"

namespace application {
namespace {

std::vector<IID> InterfaceList(IInspectable* object) {
  ULONG count = 0;
  IID* iids = nullptr;
  EXPECT_EQ(object->GetIids(&count, &iids), S_OK);
  std::vector<IID> list(iids, iids + count);
  CoTaskMemFree(iids);  // as the platform frees it
  return list;
}

std::wstring ClassNameOf(IInspectable* object) {
  HString name;
  EXPECT_EQ(object->GetRuntimeClassName(name.GetAddressOf()), S_OK);
  return Text(name.Get());
}

TEST(AcceptanceActivation, TheFactoryComesFromTheRegistrationAndMakesInstances) {
  ComPtr<IActivationFactory> factory;
  ASSERT_EQ(RoGetActivationFactory(HStringReference(RuntimeClass_Ombrel_Sorvane).Get(), __uuidof(IActivationFactory),
                                   &factory),
            S_OK);
  EXPECT_EQ(ClassNameOf(factory.Get()), L"Ombrel.Sorvane");
  EXPECT_EQ(InterfaceList(factory.Get()),
            (std::vector<IID>{__uuidof(IActivationFactory), __uuidof(ABI::Ombrel::ISorvaneStatics)}));

  ComPtr<IInspectable> instance;
  ASSERT_EQ(factory->ActivateInstance(&instance), S_OK);
  EXPECT_EQ(ClassNameOf(instance.Get()), L"Ombrel.Sorvane");
  EXPECT_EQ(InterfaceList(instance.Get()), std::vector<IID>{__uuidof(ABI::Ombrel::ISorvane2)});
  ComPtr<ABI::Ombrel::ISorvane> none;
  EXPECT_EQ(instance.As(&none), E_NOINTERFACE);

  ComPtr<IInspectable> activated;
  ASSERT_EQ(RoActivateInstance(HStringReference(RuntimeClass_Ombrel_Sorvane).Get(), &activated), S_OK);
  EXPECT_EQ(ClassNameOf(activated.Get()), L"Ombrel.Sorvane");
}

TEST(AcceptanceActivation, CreateMakesCipherObjectsOfTheirOwn) {
  const auto statics = SorvaneStatics();
  ASSERT_TRUE(statics);
  ComPtr<ABI::Ombrel::ISorvane> first, second;
  ASSERT_EQ(statics->Create(&first), S_OK);
  ASSERT_EQ(statics->Create(&second), S_OK);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(ClassNameOf(first.Get()), L"Ombrel.ISorvane");
  EXPECT_EQ(InterfaceList(first.Get()), std::vector<IID>{__uuidof(ABI::Ombrel::ISorvane)});
}

// The platform finds the registration whatever the letter case; the
// component's own comparison does not, and its refusal reaches the caller
// unchanged.
TEST(AcceptanceActivation, ANameInAnotherCaseIsRefusedByTheComponent) {
  ComPtr<IActivationFactory> factory;
  EXPECT_EQ(RoGetActivationFactory(HStringReference(L"ombrel.sorvane").Get(), __uuidof(IActivationFactory), &factory),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(factory);
}

TEST(AcceptanceActivation, AnUnregisteredNameIsNotFound) {
  ComPtr<IActivationFactory> factory;
  EXPECT_EQ(RoGetActivationFactory(HStringReference(L"Ombrel.Sorvane2").Get(), __uuidof(IActivationFactory), &factory),
            REGDB_E_CLASSNOTREG);
}

// Agile through the free-threaded marshaler: marshaled for another apartment
// of the process, the object is unmarshaled by the free marshaler, as itself.
// (A round trip through a single-threaded apartment would show it too, but
// under Wine headless such an apartment waits twice 10 s for services it
// cannot start.)
TEST(AcceptanceAgility, ObjectsAreMarshaledByTheFreeThreadedMarshaler) {
  const auto sorvane = NewSorvane();
  ComPtr<IAgileObject> agile;
  EXPECT_EQ(sorvane.As(&agile), S_OK);
  ComPtr<IMarshal> marshal;
  ASSERT_EQ(sorvane.As(&marshal), S_OK);
  CLSID unmarshaler{};
  EXPECT_EQ(marshal->GetUnmarshalClass(__uuidof(ABI::Ombrel::ISorvane), sorvane.Get(), MSHCTX_INPROC, nullptr,
                                       MSHLFLAGS_NORMAL, &unmarshaler),
            S_OK);
  constexpr CLSID InProcFreeMarshaler{0x0000033a, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  EXPECT_EQ(unmarshaler, InProcFreeMarshaler);

  ComPtr<Foundation::IAsyncOperation<boolean>> prepared;
  ASSERT_EQ(sorvane->PrepareAsync(PlatformBuffer({}).Get(), &prepared), S_OK);
  ComPtr<IMarshal> operationMarshal;
  ASSERT_EQ(prepared.As(&operationMarshal), S_OK);
  EXPECT_EQ(operationMarshal->GetUnmarshalClass(__uuidof(IAsyncInfo), prepared.Get(), MSHCTX_INPROC, nullptr,
                                                MSHLFLAGS_NORMAL, &unmarshaler),
            S_OK);
  EXPECT_EQ(unmarshaler, InProcFreeMarshaler);
  Wait(prepared.Get());

}

TEST(AcceptanceWeakReference, ResolvesWhileTheObjectLivesAndNotAfter) {
  auto sorvane = NewSorvane();
  ComPtr<IWeakReferenceSource> source;
  ASSERT_EQ(sorvane.As(&source), S_OK);
  ComPtr<IWeakReference> weak;
  ASSERT_EQ(source->GetWeakReference(&weak), S_OK);
  ComPtr<ABI::Ombrel::ISorvane> resolved;
  ASSERT_EQ(weak->Resolve(__uuidof(ABI::Ombrel::ISorvane), reinterpret_cast<IInspectable**>(resolved.GetAddressOf())),
            S_OK);
  EXPECT_EQ(resolved.Get(), sorvane.Get());
  resolved.Reset();
  sorvane.Reset();
  source.Reset();
  EXPECT_EQ(weak->Resolve(__uuidof(ABI::Ombrel::ISorvane), reinterpret_cast<IInspectable**>(resolved.GetAddressOf())),
            S_OK);
  EXPECT_FALSE(resolved);
}

}  // namespace
}  // namespace application
