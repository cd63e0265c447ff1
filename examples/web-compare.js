// The web comparison checkpoint of a project: store the page, then run this script against
// examples/web/compare.html:
//   pwhost checkpoint add /tmp/c/C.pwp comparison Cmp1 --page 'Sys.Browser("chrome").Page("*compare.html")' --browser chrome --url examples/web/compare.html --mode links,images
//   pwhost run examples/web-compare.js --project /tmp/c/C.pwp --browser chrome --url examples/web/compare.html --reports /tmp/c/r
// The first command stores the page as the engine's document shows it (--raw: as the server
// sends it; --html FILE: a file's text). The button changes a link and an image. Check finds the page by the checkpoint's page and
// posts one failed entry with the differences, its report written as /tmp/c/r/1.html; Compare
// posts the differences as a warning. Both answer false.
var page = Sys.Browser("chrome").Page("*compare.html");
page.Find("id", "change").Click();
var checked = WebTesting.Cmp1.Check(null, 0);
var compared = WebTesting.Cmp1.Compare(page, true, 0, 2);
Log.Message("Check: " + checked + ", Compare: " + compared);
