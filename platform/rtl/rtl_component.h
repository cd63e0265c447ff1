// TComponent: the runtime's owned component with free notifications, as small as the module
// needs it.
//
// A component made with an owner is inserted in the owner's list of components (the owner is
// notified with opInsert) and is destroyed by the owner's destructor, the last one first. A
// component that is destroyed:
//   1. tells every component linked to it by FreeNotification (opRemove),
//   2. destroys the components it owns,
//   3. leaves its owner, which tells itself and all its owned components (opRemove).
// The component state: csDestroying from the start of the destruction on (also of every owned
// component, which goes with it), csDesigning while a designer edits it (set on it and on its
// owned components), csReading while the component stream reads its properties.
// FreeNotification links two components both ways: whichever is destroyed first tells the
// other. The process keeps a registry of the live components (IsLiveComponent): a pointer
// to a freed component is answered as not valid, without reading memory behind it. The receiver of an opRemove notice
// gets the pointer of a component in destruction: it may compare it and forget it, nothing more.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/persistent.h"
#include "platform/rtl/rtl.h"

namespace pw {

enum class TOperation { opInsert, opRemove };

// The component state's members (bits of ComponentState()).
enum TComponentStateBit : std::uint32_t { csReading = 1, csDestroying = 2, csDesigning = 4 };
inline constexpr TOperation opInsert = TOperation::opInsert;
inline constexpr TOperation opRemove = TOperation::opRemove;

class TComponent : public TObject {
 public:
  // The class reference of components (derived from TPersistent's), for the classes of the
  // control base that derive from both.
  static const TClassInfo Class;

  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  std::uint32_t ComponentState() const { return state_; }
  // True from the start of the destruction on (BeginDestruction, or the destructor).
  bool Destroying() const { return (state_ & csDestroying) != 0; }
  bool Designing() const { return (state_ & csDesigning) != 0; }
  bool Reading() const { return (state_ & csReading) != 0; }
  // Marks this component and the ones it owns as being destroyed. A derived class calls it first
  // in its destructor, so that what it tears down sees the state before TComponent's own
  // destructor runs.
  void BeginDestruction();
  // Sets or clears csDesigning on this component and the ones it owns.
  void SetDesigning(bool designing);
  // Sets or clears csReading (the component stream brackets its reading with it).
  void SetReading(bool reading);
  std::int32_t ComponentCount() const { return static_cast<std::int32_t>(components_.size()); }
  // Raises EListError for an index outside 0 .. ComponentCount - 1.
  TComponent* Components(std::int32_t index) const;

  // Asks `component` to tell this one (Notification with opRemove) when it is destroyed, and
  // the other way round. Components of the same owner need no link: the owner tells them.
  void FreeNotification(TComponent* component);
  // Drops the link in both directions.
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Receives the insertion and removal of components. This class forgets a removed component's
  // free-notification link and passes the notice on to every owned component.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void DropLink(TComponent* component);

  TComponent* owner_ = nullptr;
  std::uint32_t state_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
};

// Whether a pointer names a component that is constructed and not yet destroyed (nil: false).
// Safe across threads.
bool IsLiveComponent(const TComponent* component);

}  // namespace pw
