// Objects, interface tables, references, error information and the safe-call convention.
#include <gtest/gtest.h>

#include "platform/automation/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/errorinfo.h"
#include "platform/rtl/exceptions.h"
#include "platform/com/safecall.h"

namespace pw {
namespace {

struct IAnimal : IUnknown {
  static constexpr IID iid = MakeGuid("{6E7C3A10-0000-4000-8000-000000000001}");
  virtual int Legs() = 0;
};
// Inherited names the ancestor interface, so that an object listing only IDog can also answer a
// query for IAnimal.
struct IDog : IAnimal {
  static constexpr IID iid = MakeGuid("{6E7C3A10-0000-4000-8000-000000000002}");
  using Inherited = IAnimal;
  virtual HRESULT Bark(int loudness) = 0;
};
struct IPet : IUnknown {
  static constexpr IID iid = MakeGuid("{6E7C3A10-0000-4000-8000-000000000003}");
  virtual int Age() = 0;
};
// Dog does not implement this one; it serves the queries that must fail.
struct IUnrelated : IUnknown {
  static constexpr IID iid = MakeGuid("{6E7C3A10-0000-4000-8000-000000000004}");
};

// Counts finished Dogs, which lets a test see destruction without touching a freed object.
int gDestroyed = 0;

class Dog : public Implements<ComObject, IDog, IPet> {
 public:
  explicit Dog(int age) : age_(age) {
    // Taking and dropping a reference inside the constructor must not destroy the object.
    ComPtr<IPet> self(this);
  }
  ~Dog() override { ++gDestroyed; }
  int Legs() override { return 4; }
  int Age() override { return age_; }
  // Loudness picks the way to fail: below 0 an error with its own code, above 10 an exception
  // without one, exactly 7 a failed allocation. The rest, such as 5, returns S_OK. SafeCall turns
  // what is thrown into the result, so no exception leaves the method.
  HRESULT Bark(int loudness) override {
    return SafeCall([&] {
      if (loudness < 0) throw EOleSysError(u"Dogs cannot bark backwards", E_INVALIDARG);
      if (loudness > 10) throw Exception(u"Too loud");
      if (loudness == 7) throw std::bad_alloc();
    });
  }

 private:
  int age_;
};

// Error information belongs to the thread and outlives a test, so each test starts by clearing it
// along with the counter.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDestroyed = 0;
    SetErrorInfo(0, nullptr);
  }
};

TEST_F(ComTest, CountsReferencesAndFreesAtZero) {
  Dog* raw = new Dog(3);
  EXPECT_EQ(raw->RefCount(), 1);  // constructors run with one reference
  // Gives up the constructor's reference without destroying the object, which then waits at count
  // 0 for its first owner.
  raw->AfterConstruction();
  EXPECT_EQ(raw->RefCount(), 0);
  {
    ComPtr<IDog> dog(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    // At the end of the block pet goes first (2 to 1), then dog (1 to 0), and only that last step
    // destroys the object.
    ComPtr<IPet> pet = dog.As<IPet>();
    EXPECT_EQ(raw->RefCount(), 2);
    EXPECT_EQ(pet->Age(), 3);
  }
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ComTest, MakeObjectHandsOutTheReferenceTheConstructorsRanWith) {
  auto dog = MakeObject<Dog>(4);
  EXPECT_EQ(dog->RefCount(), 1);
  ComPtr<IPet> pet = dog.As<IPet>();
  EXPECT_EQ(dog->RefCount(), 2);
  // pet still holds one of the two references, so the object must live on.
  dog = nullptr;
  EXPECT_EQ(gDestroyed, 0);
  pet = nullptr;
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ComTest, TryAddRefTakesAReferenceOnlyWhileTheObjectLives) {
  Dog* raw = new Dog(2);
  raw->AfterConstruction();
  // The object still exists in memory at count 0, so asking is valid, but it must not be revived
  // this way.
  EXPECT_FALSE(raw->TryAddRef()) << "count 0: the object is not (or no longer) alive";
  ComPtr<IDog> dog(raw);
  ASSERT_TRUE(raw->TryAddRef());
  EXPECT_EQ(raw->RefCount(), 2);
  // A reference taken by hand is given back by hand; dog's own then frees the object.
  raw->Release();
}

TEST_F(ComTest, QueryInterfaceFollowsTheTableAndKeepsIdentity) {
  auto dog = MakeObject<Dog>(1);
  IDog* asDog = dog.Get();
  EXPECT_TRUE(QueryAs<IAnimal>(asDog)) << "an extended interface answers for its ancestor";
  EXPECT_TRUE(QueryAs<IPet>(asDog));
  EXPECT_FALSE(QueryAs<IUnrelated>(asDog));
  // Starts non-null to show that a failed query clears the output.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(asDog->QueryInterface(IUnrelated::iid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(asDog->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
  // Every interface leads to one identity.
  IUnknown* id1 = IdentityOf(static_cast<IDog*>(dog.Get()));
  // IDog and IPet are separate bases, so their pointers into one object differ. Comparing objects
  // therefore goes through the identity pointer, not through the interface pointers.
  IUnknown* id2 = IdentityOf(static_cast<IPet*>(dog.Get()));
  EXPECT_EQ(id1, id2);
  EXPECT_EQ(id1, dog->Identity());
}

TEST_F(ComTest, SafeCallTurnsExceptionsIntoCodesWithErrorInfo) {
  auto dog = MakeObject<Dog>(1);
  struct Case {
    int loudness;
    HRESULT code;
    const char16_t* description;
  } cases[] = {
      {-1, E_INVALIDARG, u"Dogs cannot bark backwards"},
      {11, E_UNEXPECTED, u"Too loud"},
      {7, E_OUTOFMEMORY, u"Out of memory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dog->Bark(c.loudness), c.code);
    ComPtr<IErrorInfo> info;
    // The description is read straight after the failing call, before another call can replace it.
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BString text;
    info->GetDescription(text.Put());
    EXPECT_EQ(text.View(), c.description);
    // Taking the error information clears it.
    EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);
  }
  EXPECT_EQ(dog->Bark(5), S_OK);
}

TEST_F(ComTest, SafeCallCheckRaisesWithTheCalleesMessage) {
  auto dog = MakeObject<Dog>(1);
  try {
    // The message travels through the thread's error information: Bark stores it, and the check
    // picks it up and raises it with the code.
    SafeCallCheck(dog->Bark(11));
    FAIL() << "no exception";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
    EXPECT_EQ(e.Message(), u"Too loud");
  }
  // Without error information the code's own text is used.
  try {
    // "Too loud" must not turn up again here, so the check above has to have used up the stored
    // error information.
    SafeCallCheck(DISP_E_MEMBERNOTFOUND);
    FAIL() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(e.Message(), u"Member not found");
  }
  // S_FALSE is a success code, so it is returned rather than raised and the caller can still tell
  // it from S_OK.
  EXPECT_EQ(SafeCallCheck(S_FALSE), S_FALSE);
}

TEST_F(ComTest, AFailureCarryingASuccessCodeIsStillAFailure) {
  // Passing S_OK on would tell the caller that the call succeeded, so another code takes its
  // place.
  HRESULT hr = SafeCallBoundary([] { throw EOleSysError(u"odd", S_OK); });
  EXPECT_EQ(hr, E_UNEXPECTED);
}

TEST_F(ComTest, ErrorInfoIsPerThread) {
  auto dog = MakeObject<Dog>(1);
  EXPECT_EQ(dog->Bark(11), E_UNEXPECTED);
  HRESULT other = S_OK;
  // The join comes at once, so other is written before it is read. This thread's error information
  // must survive the other thread's attempt to take it.
  std::thread([&] {
    ComPtr<IErrorInfo> info;
    other = GetErrorInfo(0, info.Put());
  }).join();
  EXPECT_EQ(other, S_FALSE);
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, info.Put()), S_OK);
}

TEST(Bstr, KeepsLengthPrefixAndEmbeddedZeros) {
  const char16_t text[] = {u'a', 0, u'b'};
  // The explicit length keeps the zero in the middle; a search for the terminator would stop after
  // one character. b takes ownership of the string.
  BString b = BString::Attach(SysAllocStringLen(text, 3));
  EXPECT_EQ(b.Length(), 3u);
  EXPECT_EQ(SysStringByteLen(b.Get()), 6u);
  // A terminator follows the three counted characters and is not part of the length.
  EXPECT_EQ(b.Get()[3], 0);
  EXPECT_EQ(b.View(), WideStringView(text, 3));
  BString copy = b;
  EXPECT_NE(copy.Get(), b.Get());
  EXPECT_EQ(copy.View(), b.View());
  // A nil BSTR is the empty string.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrView(nullptr), u"");
  BSTR s = SysAllocString(u"x");
  // Reallocation may move the string, so it takes the address of s. No BString owns s, which is
  // why it is freed by hand.
  ASSERT_TRUE(SysReAllocString(&s, u"longer"));
  EXPECT_EQ(BstrView(s), u"longer");
  SysFreeString(s);
}

}  // namespace
}  // namespace pw
