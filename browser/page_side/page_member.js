// A member of an object of the page's own world (page_world.h): what the page's scripts defined
// (a window's global, a function, an expando of an element, a property of an object they made)
// read, written or called as the page's scripts would. Takes kCall's kind (member_calls.txt), the
// member's name (found exactly, else ignoring case), the arguments as JSON with member_calls.txt's
// marks, and the objects those marks name. Gives kTag.Unknown where the object has no such member
// (a read and a call; a put makes it), kTag.Method for a function read as a property, kTag.Text
// and the text for a text, any other value as it is (objects by reference). Runs in the page's
// own world and keeps nothing there. Given: kCall, kTag, kMark and givenValue (given_value.js).
function(kind, name, args, ...objects) {
  let key = name;
  if (!(key in this)) {
    key = '';
    const lower = name.toLowerCase();
    for (const k in this)
      if (k.toLowerCase() === lower) {
        key = k;
        break;
      }
  }
  if (kind === kCall.Resolve) return key === '' ? kTag.Unknown : kTag.Text + key;
  const given = givenValue(args, objects, null);
  let v;
  if (kind === kCall.Put) {
    this[key === '' ? name : key] = given[0];
    return undefined;
  }
  if (key === '') return kTag.Unknown;
  const m = this[key];
  if (typeof m === 'function' && kind !== kCall.Get) v = Reflect.apply(m, this, given);
  else if (typeof m === 'function') return kTag.Method;
  else if (kind === kCall.Call) throw new TypeError(name + ' is not a function');
  else v = m;
  return typeof v === 'string' ? kTag.Text + v : v;
}
