// The web accessibility checkpoint of a project: make the project and its checkpoint, then run
// this script against examples/web/a11y.html:
//   pwhost checkpoint add /tmp/a/A.pwp accessibility PageChecks --page 'Sys.Browser("chrome").Page("*a11y.html")'
//   pwhost run examples/web-accessibility.js --project /tmp/a/A.pwp --browser chrome --url examples/web/a11y.html
// Compare posts each problem of the page as an error; Check finds the page by the checkpoint's
// moniker and posts one entry with all the problems.
var page = Sys.Browser('chrome').Page('*a11y.html');
var compared = WebTesting.PageChecks.Compare(page);
var checked = WebTesting.PageChecks.Check();
Log.Message('Compare: ' + compared + ', Check: ' + checked);
