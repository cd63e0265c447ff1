// DocumentTitle (searches.h): the title of `this` as the late-bound read of "title" answers it:
// the member "title" (exactly, else ignoring case), called where it is a function. Gives ":" and
// the title for a text, any other value as it is, "" where `this` has no such member. Takes nothing.
function() {
  let k = 'title';
  if (!(k in this)) {
    k = '';
    for (const n in this)
      if (n.toLowerCase() === 'title') {
        k = n;
        break;
      }
  }
  if (k === '') return '';
  let v = this[k];
  if (typeof v === 'function') v = v.apply(this, []);
  if (typeof v !== 'string') return v;
  return ':' + v;
}
