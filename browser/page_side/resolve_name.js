function(n) {
  if (n in this) return n;
  const l = n.toLowerCase();
  for (const k in this)
    if (k.toLowerCase() === l) return k;
  return '';
}
