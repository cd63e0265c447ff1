// A page object's place in the host's world apart: its handle there and its class's name, its
// document, and the engine calls made on it by that handle (the name look-up, the member helper).
//
// An object made of a remote value has its handle at once; an element known by its identifier
// (found by a search, an item of a live collection) is looked up at its first use, and an item of
// a collection whose element went since the collection's window was read is read again at its
// index: the element the page has there now. The handle is released with the object while its
// document is the page's. An object of a document the page has left answers "The object no
// longer exists" without a call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/browser.h"
#include "browser/page_side/call_values.h"
#include "browser/page_side/dom_names.h"
#include "platform/automation/dispatch.h"

namespace pw::browser::page_side {

class ApartNode {
 public:
  // An object of a remote value (which must be an object); `known` its element's identifier as a
  // result read it.
  ApartNode(std::shared_ptr<Page> page, const RemoteValue& value, std::string known = {});
  // An element known by its identifier `id` (empty: none) in the page's document `document`, of
  // class `className` where that is known; `known` its identifier as a result read it.
  ApartNode(std::shared_ptr<Page> page, std::string id, std::uint64_t document, std::string className = {},
            std::string known = {});
  ~ApartNode();
  ApartNode(const ApartNode&) = delete;
  ApartNode& operator=(const ApartNode&) = delete;

  // An item of a live collection: the collection's place (kept alive by the item's owner) and the
  // index it was read at.
  void ItemOf(ApartNode& collection, std::int64_t index);

  // The object's handle in the world apart, looked up where it is known by its identifier. Throws
  // EOleSysError ("The object no longer exists") where the element or its document is gone.
  std::string Handle();
  // The object's class's name (an element known by its identifier looked up for it, unless its
  // class came with it).
  std::string ClassName();
  // The identifier the object is known by without a call: as a result read it, else the one it was
  // made by; empty for none.
  std::string KnownId();
  // The identifier as a result read it (empty: the element that was at an item's index went).
  std::string ResultId();
  // Whether the object is one of the engine's live collections (its class known without a call).
  bool IsLiveCollection();
  // Whether a read of the member `name` goes to the page's own world although the engine's object
  // has it (RunsInPageWorld: a window's eval), without a call.
  bool RunsInPageWorld(const std::string& name);
  // Throws "The object no longer exists" once the page left the object's document or closed.
  void CheckAlive() const;

  // The engine's name of the member `name` as the object has it (resolve_name.js): "" for none.
  std::string EngineName(const std::string& name);
  // One call of the object's member helper (invoke_member.js; the kept one where this object's
  // window is known to keep it, else the one that makes it), with its arguments' JSON text.
  RemoteValue CallMember(DomNames& names, const std::string& written, bool userGesture);

  const std::shared_ptr<Page>& PageOf() const { return page_; }
  std::uint64_t Document() const { return document_; }
  // Whether the object is a node (an element or a document).
  bool IsNode() const { return node_; }

 private:
  std::shared_ptr<Page> page_;
  mutable std::mutex mutex_;
  std::string handle_;
  std::string className_;
  std::string elementId_;  // an element known by its identifier until it is looked up
  std::string knownId_;    // the identifier of an element of a result, read with the result
  const std::uint64_t document_;
  const bool node_;
  ApartNode* collection_ = nullptr;  // an item of a collection: the collection ...
  std::int64_t index_ = -1;          // ... and the index it was read at
};

// How an object a script passes goes to a member helper of the world apart (call_values.h,
// ToPageArguments): a page object of this layer by its handle there ("The object no longer
// exists" once its element is gone), an element's test object by its element identifier; any other
// object cannot go.
ObjectArgument ApartArgument(IUnknown* object, const DomNames& names);
// The handle in the host's world apart of a page object of this layer (empty for any other
// object, or an element that is gone).
std::string ApartHandleOf(IDispatch* object);
// The place of a page object of this layer (nil for any other object): QueryInterface answers it
// for kApartNodeIid, without a reference, for as long as the object lives.
ApartNode* ApartNodeOf(IUnknown* object);
inline constexpr IID kApartNodeIid = MakeGuid("{6E1C2A51-3F0B-4C8E-9A77-0B1D5E2F4C10}");

}  // namespace pw::browser::page_side
