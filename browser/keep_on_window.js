// keepOnWindow(name, value): keeps `value` on the page's window, in the map of the window's property
// `name` (made at its first use, not enumerable), under a new key, and gives the key (a whole number
// from 1). The window keeps the last kLimit.Kept values of a name (the calls of several threads may
// overlap); a later call finds the value with `window[name].map.get(key)` and lets it go with
// `.map.delete(key)`. Given: kLimit (member_calls.txt).
(name, value) => {
  let kept = window[name];
  if (!kept) {
    kept = {map: new Map(), next: 0};
    Object.defineProperty(window, name, {value: kept, configurable: true});
  }
  const key = ++kept.next;
  kept.map.set(key, value);
  while (kept.map.size > kLimit.Kept) kept.map.delete(kept.map.keys().next().value);
  return key;
}
