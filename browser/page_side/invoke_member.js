// A page object's member (apart_node.h, on the member road of member_road.h): kCall's kind
// (member_calls.txt), the member's name and its arguments as givenValues takes them (given, holes,
// values; none: a read written without them). A put writes the first argument and gives
// undefined; an empty name is the object's default member (an item of a collection by the first
// argument, else the object itself); a function member is called (unless the kind is Get), a
// collection member with an argument gives that item, any other member its value. Given: kCall
// (member_calls.txt), givenValues (given_values.js) and byId.
function(kind, name, given, holes, ...values) {
  const args = givenValues(given, holes, values, byId);
  if (kind === kCall.Put) {
    this[name] = args[0];
    return undefined;
  }
  if (name === '') {
    if (args.length && typeof this.item === 'function') return this.item(args[0]);
    return this;
  }
  const v = this[name];
  if (typeof v === 'function' && kind !== kCall.Get) return v.apply(this, args);
  if (args.length && v != null && typeof v.item === 'function') return v.item(args[0]);
  return v;
}
