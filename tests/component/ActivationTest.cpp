#include <vector>

#include "Support.h"

namespace component_test {
namespace {

using namespace ombrel;
namespace abi = Ombrel::abi;

// The caller owns the id array it receives, so the ids are copied into a vector before the array
// is freed. Their order is kept, and the comparisons in the tests depend on it.
std::vector<guid> IidsOf(IInspectable* object) {
  std::uint32_t count = 0;
  guid* iids = nullptr;
  check_hresult(object->GetIids(&count, &iids));
  std::vector<guid> list(iids, iids + count);
  free_iids(iids);
  return list;
}

// Returns an owned copy, because the view points into an hstring that ends with this function.
std::u16string ClassNameOf(IInspectable* object) {
  hstring name;
  check_hresult(object->GetRuntimeClassName(name.put()));
  return std::u16string(name.view());
}

// The level starts as FullTrust, which no test here expects, so a call that succeeds without
// writing it fails the comparison with BaseTrust.
TrustLevel TrustOf(IInspectable* object) {
  TrustLevel level = TrustLevel::FullTrust;
  check_hresult(object->GetTrustLevel(&level));
  return level;
}

com_ptr<IActivationFactory> SorvaneFactory() { return Library().activation_factory(abi::Sorvane::class_name); }

TEST(ComponentActivation, EveryRequestGetsANewFactory) {
  const auto first = SorvaneFactory();
  const auto second = SorvaneFactory();
  // COM defines identity by the IUnknown pointer alone, so both sides are converted first. Both
  // factories are still held here, so the second cannot have reused the first one's address.
  EXPECT_NE(first.as<IUnknown>(), second.as<IUnknown>());
}

class ComponentActivationName : public testing::TestWithParam<std::u16string> {};

TEST_P(ComponentActivationName, OnlyTheExactClassNameHasAFactory) {
  const std::u16string& requested = GetParam();
  const hstring name(requested);
  set_error_info(nullptr);
  IActivationFactory* factory = reinterpret_cast<IActivationFactory*>(1);
  EXPECT_EQ(Library().get_activation_factory_entry()(name.get(), &factory), hr::class_not_available);
  EXPECT_EQ(factory, nullptr);
  com_ptr<IRestrictedErrorInfo> info;
  take_error_info(info.put());
  ASSERT_TRUE(info);
  EXPECT_EQ(error_info_code(info.get()), hr::class_not_available);
  EXPECT_EQ(error_info_message(info.get()).view(), std::u16string_view(requested));  // none at all for the empty name
}

// Apart from the interface name and the empty name, these miss Ombrel.Sorvane by letter case, by a
// letter dropped at either end or by one added at the end. A match that ignored case or compared
// only a prefix would let some of them through.
INSTANTIATE_TEST_SUITE_P(Names, ComponentActivationName,
                         testing::Values(u"ombrel.sorvane", u"Ombrel.SorvanE", u"Ombrel.Sorvan", u"Ombrel.Sorvanee",
                                         u"mbrel.Sorvane", u"Ombrel.ISorvane", u""));

// A null string handle stands for the empty string, so it has to fail as an unknown class and not
// as a bad pointer.
TEST(ComponentActivation, NullNameIsTheEmptyName) {
  IActivationFactory* factory = nullptr;
  EXPECT_EQ(Library().get_activation_factory_entry()(nullptr, &factory), hr::class_not_available);
  EXPECT_EQ(factory, nullptr);
}

TEST(ComponentActivation, FactoryAnswersAsTheClass) {
  const auto factory = SorvaneFactory();
  EXPECT_EQ(IidsOf(factory.get()), (std::vector<guid>{guid_of<IActivationFactory>(), guid_of<abi::ISorvaneStatics>()}));
  EXPECT_EQ(ClassNameOf(factory.get()), u"Ombrel.Sorvane");
  EXPECT_EQ(TrustOf(factory.get()), TrustLevel::BaseTrust);
  EXPECT_TRUE(factory.try_as<abi::ISorvaneStatics>());
  EXPECT_TRUE(factory.try_as<IAgileObject>());
  EXPECT_TRUE(factory.try_as<IWeakReferenceSource>());
  EXPECT_FALSE(factory.try_as<abi::ISorvane>());
}

// Plain activation gives an object that refuses ISorvane; a cipher object comes only from Create
// on the statics interface.
TEST(ComponentActivation, ActivatedInstanceHasNoOperation) {
  com_ptr<IInspectable> instance;
  check_hresult(SorvaneFactory()->ActivateInstance(instance.put()));
  ASSERT_TRUE(instance);
  EXPECT_EQ(IidsOf(instance.get()), std::vector<guid>{guid_of<abi::ISorvane2>()});
  EXPECT_EQ(ClassNameOf(instance.get()), u"Ombrel.Sorvane");
  EXPECT_EQ(TrustOf(instance.get()), TrustLevel::BaseTrust);
  EXPECT_TRUE(instance.try_as<abi::ISorvane2>());
  EXPECT_TRUE(instance.try_as<IAgileObject>());
  EXPECT_FALSE(instance.try_as<abi::ISorvane>());
  EXPECT_FALSE(instance.try_as<abi::ISorvaneStatics>());
}

TEST(ComponentActivation, CreateMakesACipherObjectNamedAfterItsInterface) {
  com_ptr<abi::ISorvane> object;
  check_hresult(SorvaneFactory().as<abi::ISorvaneStatics>()->Create(object.put()));
  ASSERT_TRUE(object);
  EXPECT_EQ(IidsOf(object.get()), std::vector<guid>{guid_of<abi::ISorvane>()});
  EXPECT_EQ(ClassNameOf(object.get()), u"Ombrel.ISorvane");
  EXPECT_EQ(TrustOf(object.get()), TrustLevel::BaseTrust);
  EXPECT_TRUE(object.try_as<IAgileObject>());
  EXPECT_FALSE(object.try_as<abi::ISorvane2>());

  com_ptr<IWeakReference> weak;
  check_hresult(object.as<IWeakReferenceSource>()->GetWeakReference(weak.put()));
  com_ptr<abi::ISorvane> resolved;
  // The object is still strongly held here, so resolving must give back that same object.
  check_hresult(weak->Resolve(guid_of<abi::ISorvane>(), resolved.put_void()));
  EXPECT_EQ(resolved, object);
}

TEST(ComponentActivation, CipherObjectOutlivesItsFactory) {
  com_ptr<abi::ISorvane> object;
  check_hresult(SorvaneFactory().as<abi::ISorvaneStatics>()->Create(object.put()));  // the factory is gone
  const Ombrel::Sorvane sorvane(object);
  EXPECT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  const Bytes data = RandomBytes(40, 1);
  EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
}

TEST(ComponentActivation, NullOutPointersAreRefused) {
  const hstring name(abi::Sorvane::class_name);
  EXPECT_EQ(Library().get_activation_factory_entry()(name.get(), nullptr), hr::pointer);
  EXPECT_EQ(SorvaneFactory().as<abi::ISorvaneStatics>()->Create(nullptr), hr::pointer);
  // Without an out pointer there is no operation to carry an error, so the call itself has to
  // return it. The null buffer does not matter here: with a valid out pointer it would be reported
  // through the operation.
  EXPECT_EQ(NewSorvane().abi()->PrepareAsync(nullptr, nullptr), hr::pointer);
}

}  // namespace
}  // namespace component_test
