// The readers of the page-side helpers' answers (browser/page_side/answers.h): each takes its
// helper's form alone.
#include "browser/page_side/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pw::browser::page_side {
namespace {

TEST(FoundElements, OnlyTheHelpersFormIsRead) {
  const std::string item = R"(["pw1","Panel","",0,"DIV","",{},null,"",0])";
  EXPECT_TRUE(ParseFoundElements(R"({"changes":2,"found":[[[)" + item + R"(],{}]]})"));
  const std::string refused[] = {
      "",
      "[]",
      R"({"found":{}})",
      R"({"found":[[[],{}]]})",                                              // an empty chain
      R"({"found":[[[)" + item + R"(]]]})",                                  // no carried object
      R"({"found":[[[["","Panel","",0,"DIV","",{},null,"",0]],{}]]})",       // no identifier
      R"({"found":[[[["pw1","Panel","",0.5,"DIV","",{},null,"",0]],{}]]})",  // an index that is no whole number
      R"({"found":[[[["pw1","Panel","",-1,"DIV","",{},null,"",0]],{}]]})",   // a negative index
      R"({"found":[[[["pw1","Panel","",0,"DIV","",{}]],{}]]})",              // too short an item
      R"({"found":[[[["pw1",7,"",0,"DIV","",{},null,"",0]],{}]]})",          // a type that is no text
  };
  for (const auto& text : refused) EXPECT_FALSE(ParseFoundElements(text)) << text;
}

// What a search answers: each element by its identifier, with its texts (null: not carried; 1:
// textContent is innerText) and its text properties; its chain comes later, where needed.
TEST(FoundElements, AnElementMayComeByItsIdentifierAlone) {
  const auto parsed = ParseFoundElements(
      R"({"changes":3,"found":[["pw4","a",1,{"href":"x"}],["pw5",null,"b",{}],["pw6","c",null,{}]]})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->changes, 3);
  ASSERT_EQ(parsed->elements.size(), 3u);
  EXPECT_EQ(parsed->elements[0].first, "pw4");
  EXPECT_EQ(parsed->elements[0].second[3]["href"], "x");
  EXPECT_EQ(parsed->elements[1].first, "pw5");
  // An address written without the document's address or folder is answered in full.
  const auto relative =
      ParseFoundElements(R"({"base":"file:///d/p.html","dir":"file:///d/","found":[["pw1","a",1,{"href":["#s1"]}],)"
                         R"(["pw2","b",1,{"href":["q.html",1]}],["pw3","c",1,{"href":"http://x/"}]]})");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->elements[0].second[3]["href"], "file:///d/p.html#s1");
  EXPECT_EQ(relative->elements[1].second[3]["href"], "file:///d/q.html");
  EXPECT_EQ(relative->elements[2].second[3]["href"], "http://x/");
  const std::string refused[] = {
      R"({"found":[["pw1","a",1,{"href":["#s1"]}]]})",                       // no base
      R"({"base":"b","found":[["pw1","a",1,{"href":["q",1]}]]})",            // no folder
      R"({"base":"b","dir":"d","found":[["pw1","a",1,{"href":["q",2]}]]})",  // neither
      R"({"base":"b","found":[["pw1","a",1,{"href":[7]}]]})",                // a rest that is no text
      R"({"base":"b","found":[["pw1","a",1,{"href":7}]]})",                  // neither text nor list
      R"({"base":7,"found":[]})",                                            // a base that is no text
      R"({"found":[["","a",1,{}]]})",                                        // no identifier
      R"({"found":[["pw1","a",1]]})",                                        // no properties
      R"({"found":[["pw1","a",2,{}]]})",    // a textContent that is neither text, null nor 1
      R"({"found":[["pw1",7,1,{}]]})",      // an innerText that is no text
      R"({"found":[["pw1","a",1,[]]]})",    // properties that are no object
      R"({"found":[["pw1","a",1,{},0]]})",  // too long an entry
      R"({"found":[[7,"a",1,{}]]})",        // an identifier that is no text
  };
  for (const auto& text : refused) EXPECT_FALSE(ParseFoundElements(text)) << text;
}

// The same answer column by column, as the search's helper writes it: identifiers ("pw" and a
// number as that number), texts, textContent 1 alone when each is its innerText, and properties
// (0: none; a text: an "href" that is that fragment of the document's address).
TEST(FoundElements, ElementsMayComeColumnByColumn) {
  const auto parsed = ParseFoundElements(
      R"({"changes":3,"base":"file:///d/p.html","dir":"file:///d/","ids":[4,"pwf2",17],"inner":["a",null,"c"],)"
      R"("content":[1,"b",null],"properties":[{"href":"x","id":"i"},0,"#s1"]})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->changes, 3);
  ASSERT_EQ(parsed->elements.size(), 3u);
  const Json expected[] = {Json::parse(R"(["pw4","a",1,{"href":"x","id":"i"}])"),
                           Json::parse(R"(["pwf2",null,"b",{}])"),
                           Json::parse(R"(["pw17","c",null,{"href":"file:///d/p.html#s1"}])")};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed->elements[i].first, expected[i][0].get<std::string>());
    EXPECT_EQ(parsed->elements[i].second, expected[i]) << i;
  }
  const auto same = ParseFoundElements(
      R"({"base":"b","dir":"d","ids":[1,2],"inner":["a","b"],"content":1,"properties":[{"href":["q",1]},0]})");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->elements[0].second, Json::parse(R"(["pw1","a",1,{"href":"dq"}])"));
  EXPECT_EQ(same->elements[1].second, Json::parse(R"(["pw2","b",1,{}])"));
  EXPECT_TRUE(ParseFoundElements(R"({"ids":[],"inner":[],"content":1,"properties":[]})"));
  // A batch that carries no innerText: "inner" 0.
  const auto untold = ParseFoundElements(R"({"ids":[3,4],"inner":0,"content":[1,"b"],"properties":[0,0]})");
  ASSERT_TRUE(untold);
  EXPECT_EQ(untold->elements[0].second, Json::parse(R"(["pw3",null,1,{}])"));
  EXPECT_EQ(untold->elements[1].second, Json::parse(R"(["pw4",null,"b",{}])"));
  const std::string refused[] = {
      R"({"ids":[1],"inner":1,"content":1,"properties":[0]})",  // neither a column nor 0
      R"({"ids":[1],"inner":null,"content":1,"properties":[0]})",
      R"({"ids":[1],"inner":["a"],"content":1,"properties":["#s1"]})",             // a fragment without base
      R"({"ids":[1],"inner":["a"],"content":1,"properties":[{"href":["q",1]}]})",  // no folder
      R"({"ids":[1],"inner":["a"],"content":1,"properties":[1]})",                 // neither 0, text nor object
      R"({"ids":[0],"inner":["a"],"content":1,"properties":[0]})",                 // no identifier
      R"({"ids":[-1],"inner":["a"],"content":1,"properties":[0]})",
      R"({"ids":[1.5],"inner":["a"],"content":1,"properties":[0]})",
      R"({"ids":[""],"inner":["a"],"content":1,"properties":[0]})",
      R"({"ids":[null],"inner":["a"],"content":1,"properties":[0]})",
      R"({"ids":[1],"inner":[7],"content":1,"properties":[0]})",        // an innerText that is no text
      R"({"ids":[1],"inner":["a"],"content":[2],"properties":[0]})",    // a textContent neither text, null nor 1
      R"({"ids":[1],"inner":["a"],"content":2,"properties":[0]})",      // a column that is neither
      R"({"ids":[1,2],"inner":["a"],"content":1,"properties":[0,0]})",  // columns of other lengths
      R"({"ids":[1],"inner":["a"],"content":[1,1],"properties":[0]})",
      R"({"ids":[1],"inner":["a"],"content":1,"properties":[]})",
      R"({"ids":[1],"inner":["a"],"properties":[0]})",                         // a column missing
      R"({"ids":[1],"inner":["a"],"content":1,"properties":[0],"found":[]})",  // both forms
      R"({"ids":{},"inner":[],"content":1,"properties":[]})",
      R"({"ids":[1],"inner":["a"],"content":true,"properties":[0]})",
      R"({"ids":[1],"inner":["a"],"content":[true],"properties":[0]})",
      R"({"ids":[1],"inner":["a"],"content":1,"properties":[false]})",
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(ParseFoundElements(text)) << text;
    EXPECT_FALSE(ParseFoundElements(text, true)) << text;
  }
  // Read as named elements (no entry each), the same answers name the same elements: each one's
  // entry form is the entry read above, an "href" alone comes apart from the other properties.
  const std::string accepted[] = {
      R"({"changes":3,"base":"file:///d/p.html","dir":"file:///d/","ids":[4,"pwf2",17],"inner":["a",null,"c"],)"
      R"("content":[1,"b",null],"properties":[{"href":"x","id":"i"},0,"#s1"]})",
      R"({"base":"b","dir":"d","ids":[1,2],"inner":["a","b"],"content":1,"properties":[{"href":["q",1]},{}]})",
      R"({"ids":[5,6],"inner":["a","b"],"content":1,"properties":[0,0],"more":[5,2,2,7]})",
      // numbers written otherwise, and "-0" in the texts
      R"({"changes":-0,"base":"file:///d/p-0.html","ids":[5,6],"inner":["2024-01-01",null],"content":[1.0,null],)"
      R"("properties":[0.0,"#x-0"]})",
      R"({"ids":[7],"inner":["a"],"content":1e0,"properties":[-0]})",
      R"({"ids":[7,8],"inner":0,"content":1,"properties":[0,"#s"],"base":"u"})",
      R"({"ids":[7],"inner":0.0,"content":[null],"properties":[0]})",
      // a member given twice: the last one stands
      R"({"ids":[1],"inner":["a"],"content":1,"properties":[0],"ids":[2],"base":"u","base":"v"})",
  };
  for (const auto& text : accepted) {
    const auto entries = ParseFoundElements(text), named = ParseFoundElements(text, true);
    ASSERT_TRUE(entries && named) << text;
    EXPECT_TRUE(named->elements.empty());
    ASSERT_EQ(named->named.size(), entries->elements.size()) << text;
    EXPECT_EQ(named->changes, entries->changes);
    EXPECT_EQ(named->more.has_value(), entries->more.has_value());
    for (std::size_t i = 0; i < entries->elements.size(); ++i) {
      EXPECT_EQ(named->named[i].id, entries->elements[i].first);
      EXPECT_EQ(named->named[i].Entry(), entries->elements[i].second) << text << " " << i;
    }
  }
  const auto link = ParseFoundElements(accepted[0], true);
  EXPECT_EQ(link->named[2].href, "file:///d/p.html#s1");
  EXPECT_TRUE(link->named[2].properties.is_null());
  EXPECT_TRUE(link->named[0].href.empty());
  EXPECT_EQ(link->named[0].properties["href"], "x");
  EXPECT_EQ(ParseFoundElements(accepted[7], true)->named[0].id, "pw2");
}

// A long list's first batch says where the rest is kept and how it is asked for; a "more" that
// does not fit the elements named (or would ask for the rest in too many batches) refuses the text.
TEST(FoundElements, AFirstBatchTellsHowTheRestIsAskedFor) {
  const auto first =
      ParseFoundElements(R"({"ids":[1,2],"inner":["a","b"],"content":1,"properties":[0,0],"more":[5,2,2,7]})");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->elements.size(), 2u);
  ASSERT_TRUE(first->more);
  EXPECT_EQ(first->more->key, 5);
  EXPECT_EQ(first->more->next, 2u);
  EXPECT_EQ(first->more->step, 2u);
  EXPECT_EQ(first->more->length, 7u);
  EXPECT_FALSE(ParseFoundElements(R"({"ids":[1],"inner":["a"],"content":1,"properties":[0]})")->more);
  const std::string columns = R"({"ids":[1,2],"inner":["a","b"],"content":1,"properties":[0,0],"more":)";
  const std::string refused[] = {
      "[0,2,2,7]",       // no key
      "[5,1,1,7]",       // not the number named
      "[5,2,1,7]",       // a step other than the first batch's
      "[5,2,2,2]",       // nothing left
      "[5,2,2]",         // a member missing
      "[5,2,2,7.5]",     // no whole number
      "[5,2,2,-7]",      // below 0
      R"([5,2,2,"7"])",  // a text
      "{}",              // no array
      "[5,2,2,200000]",  // more than the most batches
      "[5,2,2,4294967296]",
  };
  for (const auto& more : refused) EXPECT_FALSE(ParseFoundElements(columns + more + "}")) << more;
  EXPECT_FALSE(ParseFoundElements(R"({"ids":[],"inner":[],"content":1,"properties":[],"more":[5,0,0,3]})"));
}

// An answer of identifiers may say when the page began to read it, by its own clock; read alike
// by both readings of the answer.
TEST(FoundElements, AnAnswerMaySayWhenThePageReadIt) {
  const std::string columns = R"({"ids":[1],"inner":["a"],"content":1,"properties":[0])";
  for (const bool named : {true, false}) {
    EXPECT_LT(ParseFoundElements(columns + "}", named)->pageMs, 0);
    EXPECT_EQ(ParseFoundElements(columns + R"(,"t":1234.5})", named)->pageMs, 1234.5);
    EXPECT_EQ(ParseFoundElements(columns + R"(,"t":0})", named)->pageMs, 0);
    for (const char* t : {"-1", R"("5")", "null", "[1]", "1e999"})
      EXPECT_FALSE(ParseFoundElements(columns + ",\"t\":" + t + "}", named)) << t << " " << named;
  }
}

TEST(PrefetchedItems, ItemsMayComeColumnByColumn) {
  const auto columns = ParsePrefetchedItems(
      R"({"c":4,"n":9,"ids":[1,null,"pwf3"],"classes":["HTMLAnchorElement","HTMLDivElement"],"k":[0,0,1],)"
      R"("values":["a",{"u":1},{"n":"NaN"}]})");
  const auto rows =
      ParsePrefetchedItems(R"({"c":4,"n":9,"items":[["pw1","HTMLAnchorElement"],null,["pwf3","HTMLDivElement"]],)"
                           R"("values":["a",{"u":1},{"n":"NaN"}]})");
  ASSERT_TRUE(columns && rows);
  EXPECT_EQ(columns->changes, rows->changes);
  EXPECT_EQ(columns->length, rows->length);
  EXPECT_EQ(columns->items, rows->items);
  EXPECT_EQ(columns->values, rows->values);
  const auto same = ParsePrefetchedItems(R"({"c":1,"n":2,"ids":[7,8],"classes":["A"],"k":0})");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->items[1], (std::pair<std::string, std::string>{"pw8", "A"}));
  const std::string refused[] = {
      R"({"c":1,"n":1,"ids":[1],"classes":["A"],"k":1})",      // a class index past the classes
      R"({"c":1,"n":1,"ids":[1],"classes":["A"],"k":[0,0]})",  // columns of other lengths
      R"({"c":1,"n":1,"ids":[1],"classes":["A"],"k":-1})",
      R"({"c":1,"n":1,"ids":[1],"classes":[7],"k":0})",    // a class that is no text
      R"({"c":1,"n":1,"ids":[1],"k":0})",                  // no classes
      R"({"c":1,"n":1,"ids":[1],"classes":["A"]})",        // no class indexes
      R"({"c":1,"n":1,"ids":[0],"classes":["A"],"k":0})",  // no identifier
      R"({"c":1,"n":1,"ids":[""],"classes":["A"],"k":0})",
      R"({"c":1,"n":1,"ids":[true],"classes":["A"],"k":0})",
      R"({"c":1,"n":1,"ids":[1],"items":[],"classes":["A"],"k":0})",      // both forms
      R"({"c":1,"n":1,"ids":[1],"classes":["A"],"k":0,"values":[1,2]})",  // more values than items
  };
  for (const auto& text : refused) EXPECT_FALSE(ParsePrefetchedItems(text)) << text;
}

// Elements asked for by identifier come without items: how many of the first were found, and the
// values of those.
TEST(PrefetchedItems, ElementsAskedForByIdentifierComeAsACount) {
  const auto parsed = ParsePrefetchedItems(R"({"c":-1,"n":4,"asked":3,"values":["a",{"u":1}]})");
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->asked);
  EXPECT_EQ(*parsed->asked, 3u);
  EXPECT_TRUE(parsed->items.empty());
  EXPECT_EQ(parsed->values, (std::vector<Json>{"a", {{"u", 1}}}));
  EXPECT_FALSE(ParsePrefetchedItems(R"({"c":-1,"n":1,"items":[]})")->asked);
  const std::string refused[] = {
      R"({"c":-1,"n":2,"asked":3,"values":[]})",         // more found than asked for
      R"({"c":-1,"n":4,"asked":1,"values":["a","b"]})",  // more values than found
      R"({"c":-1,"n":4,"asked":-1,"values":[]})",
      R"({"c":-1,"n":4,"asked":1.5,"values":[]})",
      R"({"c":-1,"n":4,"asked":"1","values":[]})",
      R"({"c":-1,"n":4,"asked":1,"items":[],"values":[]})",  // two forms
      R"({"c":-1,"n":4,"asked":1,"values":[[1]]})",          // a value that is an object
  };
  for (const auto& text : refused) EXPECT_FALSE(ParsePrefetchedItems(text)) << text;
}

TEST(PrefetchedItems, OnlyTheHelpersFormIsRead) {
  const auto parsed =
      ParsePrefetchedItems(R"({"c":4,"n":9,"items":[["pw1","HTMLAnchorElement"],null,["pw3","HTMLDivElement"]],)"
                           R"("values":["a",{"u":1},{"n":"NaN"}]})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->changes, 4);
  EXPECT_EQ(parsed->length, 9);
  ASSERT_EQ(parsed->items.size(), 3u);
  EXPECT_EQ(parsed->items[0], (std::pair<std::string, std::string>{"pw1", "HTMLAnchorElement"}));
  EXPECT_FALSE(parsed->items[1]);
  EXPECT_EQ(parsed->values.size(), 3u);
  EXPECT_TRUE(ParsePrefetchedItems(R"({"c":-1,"n":0,"items":[]})"));  // no values: the items alone
  const std::string refused[] = {
      "",
      "[]",
      R"({"n":0,"items":[]})",                                  // no change count
      R"({"c":1.5,"n":0,"items":[]})",                          // a count that is no whole number
      R"({"c":1,"n":-1,"items":[]})",                           // a negative length
      R"({"c":1,"n":1,"items":{}})",                            // items that are no list
      R"({"c":1,"n":1,"items":[["","HTMLElement"]]})",          // no identifier
      R"({"c":1,"n":1,"items":[["pw1"]]})",                     // no class
      R"({"c":1,"n":1,"items":[7]})",                           // an item that is neither
      R"({"c":1,"n":1,"items":[["pw1","A"]],"values":[1,2]})",  // more values than items
      R"({"c":1,"n":1,"items":[["pw1","A"]],"values":[[1]]})",  // a value that is an object of the page
      R"({"c":1,"n":1,"items":[["pw1","A"]],"values":[{"u":2}]})",
      R"({"c":1,"n":1,"items":[["pw1","A"]],"values":{}})",
  };
  for (const auto& text : refused) EXPECT_FALSE(ParsePrefetchedItems(text)) << text;
}

TEST(FoundElements, AnItemMetEarlierMayComeByItsIdentifier) {
  const Json list = Json::parse(R"(["pw1","List","",0,"UL","",{"id":""},null,"",0])");
  const std::string first =
      R"([[["pw1","List","",0,"UL","",{"id":""},null,"",0],["pw2","ListItem","",0,"LI","",{},null,"",0]],{}])";
  const std::string second = R"([["pw1",["pw3","ListItem","",1,"LI","",{},null,"",0]],{"innerText":"b"}])";
  const auto parsed = ParseFoundElements(R"({"changes":5,"found":[)" + first + "," + second + "]}");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->elements.size(), 2u);
  EXPECT_EQ(parsed->elements[1].first, "pw3");
  // Each entry holds its chain in full, the list's item as it came first.
  EXPECT_EQ(parsed->elements[1].second[0][0], list);
  EXPECT_EQ(parsed->elements[0].second[0][0], list);
  EXPECT_EQ(parsed->elements[1].second[1]["innerText"], "b");
  // An identifier that came nowhere before, or only later, is refused.
  EXPECT_FALSE(ParseFoundElements(R"({"found":[)" + second + "]}"));
  EXPECT_FALSE(ParseFoundElements(R"({"found":[)" + second + "," + first + "]}"));
  EXPECT_FALSE(ParseFoundElements(R"({"found":[[[7],{}]]})"));
}

}  // namespace
}  // namespace pw::browser::page_side
