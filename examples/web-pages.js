// Page objects as a script sees them: run it with
//   pwhost run examples/web-pages.js --browser chrome --url examples/web/pages.html
// The page's own objects behave as in the page: collections take a numeric index, their methods
// and the document's are called as methods. QuerySelector, QuerySelectorAll, EvaluateXPath and
// FindChildByXPath answer the same kind of object, the element's test object, which gives the
// element's text. Each line of the log is one answer.
var page = Sys.Browser('chrome').Page('*pages.html');

// The document, as the page's <html> element knows it (an element outside the body has no test
// object: it comes as the page's own object).
var doc = page.EvaluateXPath('/html', false)[0].ownerDocument;
Log.Message(doc.links.length + ' ' + doc.links[5].id + ' ' + doc.links['6'].id);
Log.Message(typeof doc.links.item + ' ' + doc.links.item(7).id);
Log.Message(doc.getElementById('link8').getAttribute('href') + ' ' + doc.querySelectorAll('a.toc').length);

// One kind of answer from the four lookups, with the element's text.
var one = page.QuerySelector('#link9');
var all = page.QuerySelectorAll('#link9');
var byPath = page.EvaluateXPath('//a[@id="link9"]', false);
var child = page.FindChildByXPath('//a[@id="link9"]', false);
Log.Message(one.FullName);
Log.Message([all[0].FullName == one.FullName, byPath[0].FullName == one.FullName, child.FullName == one.FullName].join(' '));
Log.Message(one.innerText + ' ' + all[0].textContent + ' ' + child.href.replace(/.*#/, '#'));
Log.Message(page.QuerySelector('#bottom').innerText + ' ' + page.FindChildByXPath('//h1', false).innerText);

// A test object answers every member of its element: read from the element at each read,
// written to it, called on it (an element it answers is again a test object, any other object the
// page's own); a name the element does not have is refused. The page gives its document.
Log.Message(
    one.outerHTML + ' ' + one.getAttribute('class') + ' ' + (one.offsetHeight > 0) + ' ' +
    one.parentElement.ObjectType + ' ' + page.contentDocument.links.length);
one.style.color = 'red';
one.scrollTop = 0;
Log.Message(
    one.style.color + ' ' + one.ownerDocument.title.length + ' ' +
    page.contentDocument.getElementById('link9').style.color);
try {
  one.noSuchMember;
} catch (e) {
  Log.Message(e.message);
}

// A page that cannot be opened: NavigateTo fails once the engine shows its error page, and the
// page's URL and document then agree (the address that failed, the error page's document).
try {
  page.NavigateTo('no-such-page.html');
} catch (e) {
  Log.Message('NavigateTo failed');
}
Log.Message(page.URL.replace(/.*\//, '') + ' ' + page.QuerySelector('#title') + ' ' + page.Exists);
