function(kind, name, ...args) {
  // A page object's member (dom_object.h): kCall's kinds (member_calls.txt); an empty name is the
  // object's default member, an item of a collection or the object itself.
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
