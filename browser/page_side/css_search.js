function(selector, single) {
  if (single) {
    const e = this.querySelector(selector);
    return e ? [e] : [];
  }
  return Array.from(this.querySelectorAll(selector));
}
