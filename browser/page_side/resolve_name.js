// resolveName: the member name `n` as `this` has it: `n` where `this` has it exactly, else the
// first of its enumerable names that equals `n` ignoring case, else "".
function(n) {
  if (n in this) return n;
  const l = n.toLowerCase();
  for (const k in this)
    if (k.toLowerCase() === l) return k;
  return '';
}
