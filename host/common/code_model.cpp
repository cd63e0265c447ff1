/*
 * Holds a small syntax tree for script calls, writes it as JavaScript or VBScript source, and
 * reads a simple call statement back into it. Elements are COM objects that link to each other and
 * guard their changeable fields with a lock of their own. Renderer walks the tree through the
 * elements' interfaces, recursing through Render, which also stops cycles. TSyntaxManager is the
 * entry for callers: it creates elements by interface id, renders them, and parses through
 * ParseCallStatement, remembering for which languages the last parse failed.
 */
#include "host/common/code_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "platform/rtl/strings.h"

namespace pw::host {

// ---- Elements -----------------------------------------------------------------------------

HRESULT TSyntaxInvokeExpression::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kInvokeExpression); });
}
// The lock covers one property at a time. A caller that reads name, qualifier and arguments in
// turn while another thread changes them can see a mix of old and new.
HRESULT TSyntaxInvokeExpression::get_Name(BSTR* name) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(name, name_);
  });
}
HRESULT TSyntaxInvokeExpression::put_Name(BSTR name) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    name_ = WideString(BstrView(name));
  });
}
HRESULT TSyntaxInvokeExpression::get_Qualifier(IcvSyntaxElement** qualifier) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(qualifier, qualifier_);
  });
}
// The qualifier is linked, not copied: a later change to that element shows in this expression's
// rendering. Links may even form a cycle here; Render is what refuses it.
HRESULT TSyntaxInvokeExpression::put_Qualifier(IcvSyntaxElement* qualifier) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    qualifier_ = qualifier;
  });
}
HRESULT TSyntaxInvokeExpression::get_Arguments(IcvSyntaxExpressionCollection** arguments) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(arguments, arguments_);
  });
}
// Setting arguments does not switch the argument list on. The renderer looks at HasArgumentList
// first, so a caller sets both, as MakeInvokeExpression does.
HRESULT TSyntaxInvokeExpression::put_Arguments(IcvSyntaxExpressionCollection* arguments) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    arguments_ = arguments;
  });
}
HRESULT TSyntaxInvokeExpression::get_HasArgumentList(VARIANT_BOOL* value) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue<VARIANT_BOOL>(value, ToWordBool(hasArgumentList_));
  });
}
HRESULT TSyntaxInvokeExpression::put_HasArgumentList(VARIANT_BOOL value) {
  std::lock_guard guard(lock_);
  hasArgumentList_ = value != 0;
  return S_OK;
}

HRESULT TSyntaxExpressionStatement::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kExpressionStatement); });
}
// Read without a lock: the expression is handed over at construction, as ParseStatements does, and
// no method here replaces it.
HRESULT TSyntaxExpressionStatement::get_Expression(IcvSyntaxElement** expression) {
  return SafeCall([&] { SetOut(expression, expression_); });
}
HRESULT TSyntaxParenthesized::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kParenthesized); });
}
HRESULT TSyntaxParenthesized::get_Inner(IcvSyntaxElement** inner) {
  return SafeCall([&] { SetOut(inner, inner_); });
}

HRESULT TSyntaxExpressionCollection::Add(IcvSyntaxElement* element) {
  return SafeCall([&] {
    // Refusing null here means that a reader of the list need not expect a null item. The same
    // element may be added twice.
    if (!element) throw EOleSysError(u"No element", E_INVALIDARG);
    std::lock_guard guard(lock_);
    items_.emplace_back(element);
  });
}
HRESULT TSyntaxExpressionCollection::GetCount(std::int32_t* count) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutCount(count, items_);
  });
}
// Indexes run from 0 to count - 1, and the check happens under the same lock as the read, so the
// list cannot shrink between the two.
HRESULT TSyntaxExpressionCollection::GetItem(std::int32_t index, IcvSyntaxElement** element) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutItem(element, items_, index);
  });
}

HRESULT TSyntaxConstantExpression::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kConstantExpression); });
}
HRESULT TSyntaxConstantExpression::get_Value(VARIANT* value) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(value, value_);
  });
}
HRESULT TSyntaxConstantExpression::put_Value(const VARIANT& value) {
  return SafeCall([&] {
    // A by-reference variant is resolved first, so the constant keeps the value of this moment and
    // not a link to the caller's variable. The copy is made before the lock is taken, which keeps
    // the locked part short.
    OleVariant v(VariantDeref(value));
    std::lock_guard guard(lock_);
    value_ = std::move(v);
  });
}

HRESULT TSyntaxBinaryExpression::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kBinaryExpression); });
}
HRESULT TSyntaxBinaryExpression::get_Operator(std::int32_t* code) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOutValue(code, operator_);
  });
}
// Any code is accepted and stored; an operator other than kConcatenationOperator is refused when
// the expression is rendered.
HRESULT TSyntaxBinaryExpression::put_Operator(std::int32_t code) {
  std::lock_guard guard(lock_);
  operator_ = code;
  return S_OK;
}
HRESULT TSyntaxBinaryExpression::get_Left(IcvSyntaxElement** left) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(left, left_);
  });
}
HRESULT TSyntaxBinaryExpression::put_Left(IcvSyntaxElement* left) {
  std::lock_guard guard(lock_);
  left_ = left;
  return S_OK;
}
HRESULT TSyntaxBinaryExpression::get_Right(IcvSyntaxElement** right) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(right, right_);
  });
}
HRESULT TSyntaxBinaryExpression::put_Right(IcvSyntaxElement* right) {
  std::lock_guard guard(lock_);
  right_ = right;
  return S_OK;
}

HRESULT TSyntaxRawText::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kRawText); });
}
HRESULT TSyntaxRawText::get_Text(BSTR* text) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(text, text_);
  });
}
HRESULT TSyntaxRawText::put_Text(BSTR text) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    text_ = WideString(BstrView(text));
  });
}

HRESULT TSyntaxComment::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kCommentStatement); });
}
HRESULT TSyntaxComment::get_Body(IcvSyntaxElement** body) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(body, body_);
  });
}
HRESULT TSyntaxComment::put_Body(IcvSyntaxElement* body) {
  std::lock_guard guard(lock_);
  body_ = body;
  return S_OK;
}

HRESULT TSyntaxCommentText::GetElementKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue<std::int32_t>(kind, kCommentText); });
}
HRESULT TSyntaxCommentText::get_Text(BSTR* text) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    SetOut(text, text_);
  });
}
HRESULT TSyntaxCommentText::put_Text(BSTR text) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    text_ = WideString(BstrView(text));
  });
}

// Builds a call whose arguments are constants: the name "Click" with 10 and "a" renders as
// Click(10, "a"). With no arguments, neither the list nor its flag is set.
ComPtr<IcvSyntaxCodeInvokeExpression> MakeInvokeExpression(WideStringView name, const std::vector<OleVariant>& args,
                                                           IcvSyntaxElement* qualifier) {
  auto invoke = MakeObject<TSyntaxInvokeExpression>();
  BString n(name);
  OleCheck(invoke->put_Name(n.Get()));
  if (qualifier) OleCheck(invoke->put_Qualifier(qualifier));
  if (!args.empty()) {
    auto list = MakeObject<TSyntaxExpressionCollection>();
    for (const auto& a : args) {
      auto c = MakeObject<TSyntaxConstantExpression>();
      OleCheck(c->put_Value(a.Get()));
      OleCheck(list->Add(c.Get()));
    }
    OleCheck(invoke->put_Arguments(list.Get()));
    OleCheck(invoke->put_HasArgumentList(VARIANT_TRUE));
  }
  return invoke;
}

// ---- Rendering ----------------------------------------------------------------------------

namespace {

enum class Lang { JavaScript, VBScript };

// std::to_chars gives the shortest digits that read back as the same number, with a point whatever
// the locale: 0.1 stays 0.1. Infinity has a JavaScript name but makes the VBScript rendering fail.
WideString NumberText(double d, Lang lang) {
  if (std::isnan(d)) return lang == Lang::JavaScript ? u"NaN" : u"(0/0)";
  if (std::isinf(d)) {
    if (lang == Lang::JavaScript) return d > 0 ? u"Infinity" : u"-Infinity";
    throw EOleSysError(u"An infinite number has no VBScript form", E_INVALIDARG);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return AsciiToWide(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

WideString QuoteJavaScript(WideStringView s) {
  WideString r = u"\"";
  for (char16_t c : s) {
    switch (c) {
      case u'"': r += u"\\\""; break;
      case u'\\': r += u"\\\\"; break;
      case u'\n': r += u"\\n"; break;
      case u'\r': r += u"\\r"; break;
      case u'\t': r += u"\\t"; break;
      default:
        if (c < 0x20 || c == 0x2028 || c == 0x2029)
          r += u"\\u" + IntToHexWide(c, 4);
        else
          r += c;
    }
  }
  return r + u"\"";
}

WideString QuoteVBScript(WideStringView s) {
  // Control characters have no escape inside VBScript literals: they are joined in with Chr.
  WideString r;
  // Collects ordinary characters until a control character or the end closes them as one literal.
  // The text a, line feed, b becomes "a" & Chr(10) & "b".
  WideString run;
  auto flush = [&] {
    if (!r.empty()) r += u" & ";
    r += u"\"" + run + u"\"";
    run.clear();
  };
  bool any = false;
  for (char16_t c : s) {
    if (c < 0x20) {
      // Each Chr is appended with a leading " & ", so something must stand before the first one:
      // text that starts with a line feed begins with an empty literal. After that, flushing an
      // empty run would just add needless "" pieces.
      if (!run.empty() || !any) flush();
      r += u" & Chr(" + IntToWide(c) + u")";
      any = true;
      continue;
    }
    run += c;
    // VBScript writes a quote inside a literal as two quotes.
    if (c == u'"') run += u'"';
  }
  if (!run.empty() || !any) flush();
  return r;
}

WideString RenderConstant(const VARIANT& value, Lang lang) {
  const VARIANT& v = VariantDeref(value);
  bool js = lang == Lang::JavaScript;
  switch (v.vt) {
    // JavaScript output writes both Empty and Null as null, so the difference between them is lost
    // there; VBScript keeps it.
    case VT_EMPTY: return js ? u"null" : u"Empty";
    case VT_NULL: return js ? u"null" : u"Null";
    case VT_BOOL: return v.boolVal ? (js ? u"true" : u"True") : (js ? u"false" : u"False");
    case VT_BSTR: return js ? QuoteJavaScript(BstrView(v.bstrVal)) : QuoteVBScript(BstrView(v.bstrVal));
    case VT_I1: return IntToWide(v.cVal);
    case VT_UI1: return IntToWide(v.bVal);
    case VT_I2: return IntToWide(v.iVal);
    case VT_UI2: return IntToWide(v.uiVal);
    case VT_I4:
    case VT_INT: return IntToWide(v.lVal);
    case VT_UI4:
    case VT_UINT: return IntToWide(v.ulVal);
    case VT_I8: return IntToWide(v.llVal);
    case VT_UI8: return AsciiToWide(std::to_string(v.ullVal));
    case VT_R4: return NumberText(v.fltVal, lang);
    case VT_R8: return NumberText(v.dblVal, lang);
    // Currency is stored as a whole number of ten-thousandths: 125000 is 12.5.
    case VT_CY: return NumberText(static_cast<double>(v.cyVal.int64) / 10000.0, lang);
    default: break;
  }
  // Anything else is written as its text.
  OleVariant copy(v);
  WideString text;
  try {
    text = copy.AsString();
  } catch (const Exception&) {
    throw EOleSysError(u"A constant of type " + IntToWide(v.vt) + u" has no source form", E_INVALIDARG);
  }
  return js ? QuoteJavaScript(text) : QuoteVBScript(text);
}

// Writes one tree in one language. The entry functions make a new Renderer for each call, so an
// exception may leave visiting_ half filled without harm to a later rendering.
class Renderer {
 public:
  explicit Renderer(Lang lang) : lang_(lang) {}

  // An invoke expression's name and argument list, its qualifier left out (as the expression
  // would render without one).
  WideString RenderName(IcvSyntaxCodeInvokeExpression* invoke) {
    BString name;
    OleCheck(invoke->get_Name(name.Put()));
    WideString r(name.Str());
    VARIANT_BOOL hasList = VARIANT_FALSE;
    OleCheck(invoke->get_HasArgumentList(&hasList));
    // The flag decides on the parentheses: without it the name stands alone, and with it a missing
    // or empty list still gives "()".
    if (hasList) {
      ComPtr<IcvSyntaxExpressionCollection> args;
      OleCheck(invoke->get_Arguments(args.Put()));
      r += u"(" + (args ? RenderList(args.Get()) : WideString()) + u")";
    }
    return r;
  }

  WideString Render(IcvSyntaxElement* element) {
    // An absent part renders as nothing, so a binary expression without a left side starts with
    // its operator.
    if (!element) return {};
    // One COM object can have a different pointer for each interface, so the cycle check compares
    // the IUnknown identity instead.
    IUnknown* id = IdentityOf(element);
    if (!visiting_.insert(id).second) throw EOleSysError(u"The code element refers to itself", E_INVALIDARG);
    WideString r = RenderOnce(element);
    // The set holds just the elements on the path from the root to here. Taking this one out again
    // lets the same element appear twice side by side, while one nested inside itself is still
    // refused.
    visiting_.erase(id);
    return r;
  }

 private:
  WideString RenderOnce(IcvSyntaxElement* element) {
    if (auto invoke = QueryAs<IcvSyntaxCodeInvokeExpression>(element)) {
      ComPtr<IcvSyntaxElement> qualifier;
      OleCheck(invoke->get_Qualifier(qualifier.Put()));
      WideString r;
      // The qualifier may be a qualified call itself; the recursion writes the outermost owner
      // first, as in a.b.c(1).
      if (qualifier) r = Render(qualifier.Get()) + u".";
      return r + RenderName(invoke.Get());
    }
    if (auto list = QueryAs<IcvSyntaxExpressionCollection>(element)) return RenderList(list.Get());
    if (auto binary = QueryAs<IcvSyntaxBinaryExpression>(element)) {
      std::int32_t code = 0;
      OleCheck(binary->get_Operator(&code));
      ComPtr<IcvSyntaxElement> left, right;
      OleCheck(binary->get_Left(left.Put()));
      OleCheck(binary->get_Right(right.Put()));
      if (code != kConcatenationOperator)
        throw EOleSysError(u"The code model has no operator " + IntToWide(code), E_INVALIDARG);
      // No parentheses are added for grouping; a tree that needs them has to contain a
      // parenthesized element.
      return Render(left.Get()) + (lang_ == Lang::JavaScript ? u" + " : u" & ") + Render(right.Get());
    }
    if (auto raw = QueryAs<IcvSyntaxRawText>(element)) {
      BString text;
      OleCheck(raw->get_Text(text.Put()));
      // Raw text goes out unchanged in either language, with no quoting or escaping.
      return WideString(text.View());
    }
    if (auto comment = QueryAs<IcvSyntaxComment>(element)) {
      ComPtr<IcvSyntaxElement> body;
      OleCheck(comment->get_Body(body.Put()));
      return (lang_ == Lang::JavaScript ? u"// " : u"' ") + Render(body.Get());
    }
    if (auto text = QueryAs<IcvSyntaxCommentText>(element)) {
      BString t;
      OleCheck(text->get_Text(t.Put()));
      WideString r(t.View());
      // A line break would end the comment and turn the rest of the text into code. Each break
      // character becomes a blank, so CR LF leaves two.
      for (auto& c : r)
        if (c == u'\r' || c == u'\n') c = u' ';
      return r;
    }
    if (auto statement = QueryAs<IcvSyntaxExpressionStatement>(element)) {
      ComPtr<IcvSyntaxElement> expression;
      OleCheck(statement->get_Expression(expression.Put()));
      return Render(expression.Get());
    }
    if (auto parenthesized = QueryAs<IcvSyntaxParenthesized>(element)) {
      ComPtr<IcvSyntaxElement> inner;
      OleCheck(parenthesized->get_Inner(inner.Put()));
      return u"(" + Render(inner.Get()) + u")";
    }
    if (auto constant = QueryAs<IcvSyntaxConstantExpression>(element)) {
      OleVariant v;
      OleCheck(constant->get_Value(v.Put()));
      return RenderConstant(v.Get(), lang_);
    }
    throw EOleSysError(u"The code element has no source form", E_INVALIDARG);
  }

  WideString RenderList(IcvSyntaxExpressionCollection* list) {
    std::int32_t count = 0;
    // The count is read once and each item is then fetched under its own lock. If the list shrinks
    // meanwhile, GetItem fails and the rendering stops with an error.
    OleCheck(list->GetCount(&count));
    WideString r;
    for (std::int32_t i = 0; i < count; ++i) {
      ComPtr<IcvSyntaxElement> item;
      OleCheck(list->GetItem(i, item.Put()));
      if (i > 0) r += u", ";
      r += Render(item.Get());
    }
    return r;
  }

  Lang lang_;
  std::set<IUnknown*> visiting_;
};

}  // namespace

namespace {

Lang LanguageOf(const GUID& languageKey) {
  if (languageKey == kJavaScriptLanguageKey) return Lang::JavaScript;
  if (languageKey == kVBScriptLanguageKey) return Lang::VBScript;
  throw EOleSysError(u"Unknown scripting language " + GuidToWideString(languageKey), E_INVALIDARG);
}

}  // namespace

WideString RenderSyntaxElement(IcvSyntaxElement* element, const GUID& languageKey) {
  return Renderer(LanguageOf(languageKey)).Render(element);
}

WideString RenderInvokeName(IcvSyntaxCodeInvokeExpression* invoke, const GUID& languageKey) {
  // The language is checked before the null test, so an unknown key throws even when there is no
  // expression.
  Renderer renderer(LanguageOf(languageKey));
  return invoke ? renderer.RenderName(invoke) : WideString();
}

// ---- TSyntaxManager -----------------------------------------------------------------------

TSyntaxManager::TSyntaxManager()
    : languages_{{kJavaScriptLanguageKey, u"JavaScript"}, {kVBScriptLanguageKey, u"VBScript"}} {}

HRESULT TSyntaxManager::GetLanguageCount(std::int32_t* count) {
  return SafeCall([&] { SetOutCount(count, languages_); });
}

HRESULT TSyntaxManager::GetLanguageKey(std::int32_t index, GUID* key) {
  return SafeCall([&] {
    CheckIndex(index, languages_.size());
    SetOutValue(key, languages_[static_cast<std::size_t>(index)].key);
  });
}

HRESULT TSyntaxManager::GetLanguageName(const GUID& key, BSTR* name) {
  return SafeCall([&] {
    for (const auto& l : languages_)
      if (l.key == key) return SetOut(name, l.name);
    throw EOleSysError(u"Unknown scripting language " + GuidToWideString(key), E_INVALIDARG);
  });
}

HRESULT TSyntaxManager::RenderElement(IcvSyntaxElement* element, const GUID& languageKey, BSTR* text) {
  return SafeCall([&] {
    // RenderSyntaxElement would give empty text for null; callers of the manager get an error
    // instead.
    if (!element) throw EOleSysError(u"No code element", E_INVALIDARG);
    SetOut(text, RenderSyntaxElement(element, languageKey));
  });
}

// Makes an empty element for the requested interface, to be filled through its properties. An
// interface id without an element class fails with E_NOINTERFACE.
HRESULT TSyntaxManager::CreateObject(const GUID& iid, IUnknown** object) {
  return SafeCall([&] {
    ComPtr<IUnknown> made;
    if (iid == IcvSyntaxCodeInvokeExpression::iid)
      made = MakeObject<TSyntaxInvokeExpression>()->Identity();
    else if (iid == IcvSyntaxExpressionCollection::iid)
      made = MakeObject<TSyntaxExpressionCollection>()->Identity();
    else if (iid == IcvSyntaxConstantExpression::iid)
      made = MakeObject<TSyntaxConstantExpression>()->Identity();
    else if (iid == IcvSyntaxBinaryExpression::iid)
      made = MakeObject<TSyntaxBinaryExpression>()->Identity();
    else if (iid == IcvSyntaxRawText::iid)
      made = MakeObject<TSyntaxRawText>()->Identity();
    else if (iid == IcvSyntaxComment::iid)
      made = MakeObject<TSyntaxComment>()->Identity();
    else if (iid == IcvSyntaxCommentText::iid)
      made = MakeObject<TSyntaxCommentText>()->Identity();
    else if (iid == IcvSyntaxExpressionStatement::iid) made = MakeObject<TSyntaxExpressionStatement>()->Identity();
    else if (iid == IcvSyntaxParenthesized::iid) made = MakeObject<TSyntaxParenthesized>()->Identity();
    else
      throw EOleSysError(u"The code model has no object for " + GuidToWideString(iid), E_NOINTERFACE);
    // The query gives the caller a reference of its own to the requested interface; the one in
    // made is released on return.
    OleCheck(made->QueryInterface(iid, reinterpret_cast<void**>(object)));
  });
}

// Yields a list with one statement, or an empty list when the text is no simple call. Neither that
// nor an unknown language makes the call fail: both are recorded for LastParseFailed.
HRESULT TSyntaxManager::ParseStatements(const GUID& languageKey, BSTR text,
                                        IcvSyntaxExpressionCollection** statements) {
  return SafeCall([&] {
    bool known = false;
    for (const auto& l : languages_) known = known || l.key == languageKey;
    auto list = MakeObject<TSyntaxExpressionCollection>();
    auto call = known ? ParseCallStatement(BstrView(text)) : nullptr;
    if (call) {
      auto statement = MakeObject<TSyntaxExpressionStatement>(call.Get());
      OleCheck(list->Add(statement.Get()));
    }
    {
      std::lock_guard guard(lock_);
      // Removing the key first clears an earlier failure after a good parse and keeps a repeated
      // failure from being stored twice.
      std::erase(failedLanguages_, languageKey);
      if (!call) failedLanguages_.push_back(languageKey);
    }
    SetOut(statements, ComPtr<IcvSyntaxExpressionCollection>(list.Get()));
  });
}

// Tells about the latest ParseStatements for this key; a language that was never parsed answers
// False.
HRESULT TSyntaxManager::LastParseFailed(const GUID& languageKey, VARIANT_BOOL* failed) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    const bool f = std::find(failedLanguages_.begin(), failedLanguages_.end(), languageKey) != failedLanguages_.end();
    SetOutValue<VARIANT_BOOL>(failed, ToWordBool(f));
  });
}

// ---- Reading a call statement -------------------------------------------------------------

namespace {

// Names are limited to ASCII letters, digits, "_" and "$", for either language; a name with other
// letters makes the statement unreadable to the parser.
bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$'; }
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9'); }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

WideString Trimmed(WideStringView s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return WideString(s.substr(b, e - b));
}

// The arguments between the parentheses at [open, close); false when quotes or brackets do not
// pair up.
bool SplitArguments(WideStringView s, std::vector<WideString>& args) {
  // Stack of the closing brackets still awaited. A comma separates arguments while it is empty: a,
  // f(1, 2) gives the two arguments a and f(1, 2).
  std::vector<char16_t> nesting;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // A quoted run is skipped as a whole, so commas and brackets inside it have no effect. A quote
    // that never closes fails the split.
    if (c == u'"' || c == u'\'') {
      std::size_t j = i + 1;
      for (;; ++j) {
        if (j >= s.size()) return false;
        if (s[j] == u'\\') {
          ++j;
          continue;
        }
        if (s[j] == c) {
          // A doubled double quote stays inside the literal, as VBScript writes it. The backslash
          // form is accepted as well, because the splitter is not told the language.
          if (c == u'"' && j + 1 < s.size() && s[j + 1] == u'"') {
            ++j;
            continue;
          }
          break;
        }
      }
      i = j;
      continue;
    }
    if (c == u'(' || c == u'[' || c == u'{') {
      nesting.push_back(c == u'(' ? u')' : c == u'[' ? u']' : u'}');
    } else if (c == u')' || c == u']' || c == u'}') {
      if (nesting.empty() || nesting.back() != c) return false;
      nesting.pop_back();
    } else if (c == u',' && nesting.empty()) {
      args.push_back(Trimmed(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (!nesting.empty()) return false;
  WideString last = Trimmed(s.substr(start));
  // Empty text between the parentheses means no arguments. After a comma, though, an empty last
  // piece is kept, so that "1," is rejected by the check below.
  if (!last.empty() || !args.empty()) args.push_back(std::move(last));
  for (const auto& a : args)
    if (a.empty()) return false;
  return true;
}

}  // namespace

// Accepts an optional Call, dotted names and one argument list that ends the text, and answers
// nullptr for anything else. In a(1).b(2) the text between the first "(" and the last ")" is
// 1).b(2, whose brackets do not pair, so the chain is refused.
ComPtr<IcvSyntaxCodeInvokeExpression> ParseCallStatement(WideStringView text) {
  WideString s = Trimmed(text);
  if (!s.empty() && s.back() == u';') s = Trimmed(WideStringView(s).substr(0, s.size() - 1));
  WideStringView v(s);
  std::size_t i = 0;
  // Call counts as the keyword when a blank and more text follow; Call(1) is read as a call of a
  // function with that name.
  if (v.size() > 5 && SameTextIgnoringCase(v.substr(0, 4), u"Call") && IsBlank(v[4])) {
    i = 5;
    while (i < v.size() && IsBlank(v[i])) ++i;
  }
  // The dotted names.
  std::vector<WideString> names;
  for (;;) {
    if (i >= v.size() || !IsNameStart(v[i])) return nullptr;
    const std::size_t b = i;
    while (i < v.size() && IsNameChar(v[i])) ++i;
    names.emplace_back(v.substr(b, i - b));
    if (i < v.size() && v[i] == u'.') {
      ++i;
      continue;
    }
    break;
  }
  if (i >= v.size() || v[i] != u'(' || v.back() != u')') return nullptr;
  std::vector<WideString> args;
  // Takes off both parentheses: for f(1) the size is 4 and i is 1, so one character from position
  // 2 is left.
  if (!SplitArguments(v.substr(i + 1, v.size() - i - 2), args)) return nullptr;
  ComPtr<IcvSyntaxElement> qualifier;
  // Links the names before the last one from left to right. For a.b.c(1), a becomes raw text, b a
  // member without an argument list qualified by a, and c is the call made below.
  for (std::size_t n = 0; n + 1 < names.size(); ++n) {
    if (!qualifier) {
      auto raw = MakeObject<TSyntaxRawText>();
      BString t(names[n]);
      OleCheck(raw->put_Text(t.Get()));
      qualifier = static_cast<IcvSyntaxElement*>(static_cast<IcvSyntaxRawText*>(raw.Get()));
      continue;
    }
    auto member = MakeObject<TSyntaxInvokeExpression>();
    BString t(names[n]);
    OleCheck(member->put_Name(t.Get()));
    OleCheck(member->put_Qualifier(qualifier.Get()));
    qualifier = static_cast<IcvSyntaxElement*>(static_cast<IcvSyntaxCodeInvokeExpression*>(member.Get()));
  }
  auto list = MakeObject<TSyntaxExpressionCollection>();
  for (const auto& a : args) {
    // Arguments stay as source text, so rendering returns them as they were written, quotes
    // included, apart from outer blanks.
    auto raw = MakeObject<TSyntaxRawText>();
    BString t(a);
    OleCheck(raw->put_Text(t.Get()));
    OleCheck(list->Add(raw.Get()));
  }
  auto call = MakeObject<TSyntaxInvokeExpression>();
  BString name(names.back());
  OleCheck(call->put_Name(name.Get()));
  if (qualifier) OleCheck(call->put_Qualifier(qualifier.Get()));
  OleCheck(call->put_Arguments(list.Get()));
  // Set even when the list is empty, so that f() is rendered with its parentheses again.
  OleCheck(call->put_HasArgumentList(VARIANT_TRUE));
  return ComPtr<IcvSyntaxCodeInvokeExpression>(call.Get());
}

}  // namespace pw::host
