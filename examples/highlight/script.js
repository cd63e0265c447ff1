function greet(name) {
  var text = "Hello " + name;
  for (var i = 0; i < 10; i++) {
    if (i == 5) break;
    else continue;
  }
  return text / 2;
}
try { greet(null); } catch (e) { throw e; }
var t = typeof greet, ok = true, no = FALSE;
