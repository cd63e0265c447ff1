// A member of an object of the page's own world (page_world.h): what the page's scripts defined (a
// window's global, a function, an expando of an element, a property of an object they made) read,
// written or called as the page's scripts would. The page may have replaced any built-in
// (Reflect.apply, Function.prototype.call, Array.isArray, the arrays' iterator, a setter on
// Array.prototype[0], String.prototype.toLowerCase, Object.freeze): this unit is written in the
// language's syntax alone and calls none of them. It reads the member once; a function member is
// called as a member of its home object's prototype (super.m), whose getter answers it, so that the
// call's `this` is the page's object without a built-in.
//
// The member is the one the object holds at the call under the name exactly, else under `alt` (the
// name as the object had it ignoring case when the host last looked, "" for none): the exact name
// wins at every call, the other is a fall-back only while the exact one is missing.
//
// Two forms, chosen by kMakeCaller (a plain literal the host gives): false, the function called on
// the object with kCall's kind (member_calls.txt), the member's name (exactly), `alt` and the
// arguments as givenValues takes them (given, holes and values; at most 16), for one call; true,
// the function called on the object without arguments that makes the object's caller: a function
// of the same arguments, the values as one array (caller_call.js passes them), bound to the object
// (an arrow of the maker's method: its `this` and super are the object's and the home's). The host
// keeps the caller by its handle for the object's later calls, which then send only
// caller_call.js's few words; the page cannot reach it (nothing of the page refers to it), and it
// goes with the object's document. Gives kTag.Unknown where the object has no such member (a read,
// a call, and a put of the kind Put; PutNew makes it), kTag.Method for a function read as a
// property, kTag.Uncallable for a member that is no function called as a method (kCall.Call: never
// its value), kTag.Text and the text for a text, for a Resolve kTag.Text and the name where the
// object has it exactly, else kTag.Names and its enumerable names as the list helpers answer texts
// (their lengths, ";" and the names end to end: the host matches them ignoring case), any other
// value as it is (objects by reference). A caller's call of the kind Call reads the member again
// once the function returned (a getter or a Proxy's trap of it runs a second time; a failure of
// that read counts as no function): where it is no function then, the call's answer is kept by the
// caller and kTag.Held given instead, and the next call of the caller, of the kind Take, gives that
// answer (every other call of the caller drops it), so that the host knows the member changed
// without another read. Keeps nothing in the page's own world that the page can reach. Given: kCall
// and kTag (member_calls.txt, as plain literals), kMakeCaller and givenValues (given_values.js).
(() => {
  // The function about to be called, which the call reaches as super.m: handed over once and not
  // held after (a caller the host keeps holds none of the page's functions between its calls).
  let member;
  const body = {
    __proto__: {
      __proto__: null,
      get m() {
        const f = member;
        member = undefined;
        return f;
      }
    },
    make() {
      // A call's answer where the member was no function once the call returned: until the Take the
      // host sends at once, dropped by any other call.
      let held;
      return (kind, name, alt, given, holes, values) => {
        if (kind === kCall.Take) {
          const answer = held;
          held = undefined;
          return answer;
        }
        held = undefined;
        if (kind === kCall.Resolve) {
          if (name in this) return kTag.Text + name;
          let lengths = '', names = '';
          for (const k in this) {
            lengths += (lengths === '' ? '' : ',') + k.length;
            names += k;
          }
          return kTag.Names + lengths + ';' + names;
        }
        // The member's name as the object holds it now: exactly, else the fall-back; "" for none.
        const ownName = () => (name in this ? name : alt !== '' && alt in this ? alt : '');
        const own = ownName();
        const a = givenValues(given, holes, values, null);
        if (kind === kCall.Put || kind === kCall.PutNew) {
          if (kind === kCall.Put && own === '') return kTag.Unknown;
          this[own === '' ? name : own] = a[0];
          return undefined;
        }
        if (own === '') return kTag.Unknown;
        let v = this[own];
        if (typeof v === 'function') {
          if (kind === kCall.Get) return kTag.Method;
          member = v;
          switch (a.length) {
            case 0: v = super.m(); break;
            case 1: v = super.m(a[0]); break;
            case 2: v = super.m(a[0], a[1]); break;
            case 3: v = super.m(a[0], a[1], a[2]); break;
            case 4: v = super.m(a[0], a[1], a[2], a[3]); break;
            case 5: v = super.m(a[0], a[1], a[2], a[3], a[4]); break;
            case 6: v = super.m(a[0], a[1], a[2], a[3], a[4], a[5]); break;
            case 7: v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
            case 8: v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
            case 9: v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); break;
            case 10: v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); break;
            case 11: v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]); break;
            case 12: v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]); break;
            case 13:
              v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
              break;
            case 14:
              v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13]);
              break;
            case 15:
              v = super.m(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]);
              break;
            case 16:
              v = super.m(
                  a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
              break;
            default:
              member = undefined;
              return kTag.Uncallable;
          }
          if (kind === kCall.Call && kMakeCaller) {
            // What the object holds under the name once the function returned (it may have replaced
            // itself): no function, and the host learns it from this answer.
            let still = false;
            try {
              const now = ownName();
              still = now !== '' && typeof this[now] === 'function';
            } catch {
              // The page's getter or trap failed at this read of the host's: no function known.
            }
            if (!still) {
              held = typeof v === 'string' ? kTag.Text + v : v;
              return kTag.Held;
            }
          }
        } else if (kind === kCall.Call) {
          return kTag.Uncallable;
        }
        return typeof v === 'string' ? kTag.Text + v : v;
      };
    },
  };
  const home = {
    __proto__: body,
    once(kind, name, alt, given, holes, ...values) {
      return super.make()(kind, name, alt, given, holes, values);
    },
  };
  return kMakeCaller ? body.make : home.once;
})()
