// A call of an object's caller in the page's own world (page_member.js, made with kMakeCaller):
// called on the caller with kCall's kind, the member's name, its fall-back and the arguments as
// givenValues takes them (given, holes and values), it hands them on, the values as one array, and
// gives the caller's answer. Written in the language's syntax alone (a rest parameter is made by
// the engine, no iterator of the page's): it runs in the page's own world.
function(kind, name, alt, given, holes, ...values) {
  return this(kind, name, alt, given, holes, values);
}
