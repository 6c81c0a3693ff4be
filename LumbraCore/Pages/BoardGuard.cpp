/*
 * Puts a script into a board's HTML, ahead of the board's own head content, so that the page comes
 * to rest and can answer the page that frames it. The script reports a pixel ratio of 1, cuts
 * animations and transitions short, runs no animation frames requested later than 800 ms after
 * load, pauses videos and tells scripts that reduced motion is wanted. `guarded` finds the place
 * with two patterns and inserts `tag`, which wraps `script`, which in turn carries `stillCSS`.
 */
#include "Pages/BoardGuard.h"

#include <glib.h>

#include <optional>
#include <stdexcept>

#include "Support/Characters.h"

namespace lumbra {

namespace {

// A fixed pattern made once; a pattern that doesn't compile is a programming error.
GRegex* pattern(const char* source) {
    // Caseless, so "<HEAD>" and "<!DOCTYPE" match as well. The regex is never freed here: the
    // callers keep it in a static for the life of the program.
    GRegex* regex = g_regex_new(source, static_cast<GRegexCompileFlags>(G_REGEX_CASELESS | G_REGEX_OPTIMIZE),
                                static_cast<GRegexMatchFlags>(0), nullptr);
    if (!regex) throw std::logic_error(source);
    return regex;
}

// The byte offset just past the first match of `regex` in `text`.
std::optional<std::size_t> endOfMatch(GRegex* regex, std::string_view text) {
    GMatchInfo* match = nullptr;
    std::optional<std::size_t> end;
    // The length is passed because a view need not end in a NUL. Positions in the match are byte
    // offsets, not characters, so `stop` can be used with `substr` as it is, also after non-ASCII
    // text.
    if (g_regex_match_full(regex, text.data(), static_cast<gssize>(text.size()), 0, static_cast<GRegexMatchFlags>(0),
                           &match, nullptr)) {
        gint start = 0, stop = 0;
        if (g_match_info_fetch_pos(match, 0, &start, &stop)) end = static_cast<std::size_t>(stop);
    }
    // The match info is stored even when nothing matched, so it is freed on both paths.
    g_match_info_free(match);
    return end;
}

}  // namespace

// A delay of -1 ms with a duration of 1 ms starts an animation 1 ms in, which is already its end.
// This must stay above `script`, which copies it while the two are initialised in order of
// definition. It lands inside a double-quoted JavaScript string, so it can't hold a double quote,
// a backslash or a line break.
const std::string BoardGuard::stillCSS =
    "*,*::before,*::after{animation-delay:-1ms!important;animation-duration:1ms!important;"
    "animation-iteration-count:1!important;transition-duration:0s!important;transition-delay:0s!important;"
    "scroll-behavior:auto!important}";

// Eight independent blocks, each in its own try so that one missing facility leaves the
// others working.
const std::string BoardGuard::script =
    "(function(){"
    "try{Object.defineProperty(window,\"devicePixelRatio\",{get:function(){return 1},configurable:true})}catch(e){}"
    "try{var phone=window.matchMedia(\"(pointer: coarse)\").matches&&Math.min(screen.width,screen.height)<700;"
    "var stub=new Proxy(function(){},{get:function(t,k){return k===Symbol.toPrimitive?function(){return 0}:stub},"
    "set:function(){return true},apply:function(){return stub}});"
    "var getContext=HTMLCanvasElement.prototype.getContext;"
    "HTMLCanvasElement.prototype.getContext=function(kind,options){"
    "if(phone)return kind===\"2d\"?stub:null;"
    "if(kind===\"2d\")return getContext.call(this,kind,Object.assign({},options,{willReadFrequently:true}));"
    "return getContext.apply(this,arguments)}}catch(e){}"
    "try{var frame=window.requestAnimationFrame.bind(window),stop=Infinity;"
    "window.addEventListener(\"load\",function(){stop=performance.now()+800});"
    "window.requestAnimationFrame=function(callback){return performance.now()<stop?frame(callback):0}}catch(e){}"
    "try{var media=window.matchMedia.bind(window);"
    "window.matchMedia=function(query){"
    "var found=/prefers-reduced-motion\\s*:\\s*(reduce|no-preference)/i.exec(String(query));"
    "if(!found)return media(query);var none=function(){};"
    "return{matches:found[1].toLowerCase()===\"reduce\",media:query,onchange:null,addListener:none,"
    "removeListener:none,addEventListener:none,removeEventListener:none,dispatchEvent:function(){return false}}}}"
    "catch(e){}"
    "try{var style=document.createElement(\"style\");style.textContent=\"" +
    stillCSS +
    "\";(document.head||document.documentElement).appendChild(style)}catch(e){}"
    "try{document.addEventListener(\"DOMContentLoaded\",function(){"
    "document.querySelectorAll(\"video\").forEach(function(video){video.autoplay=false;video.pause()})})}catch(e){}"
    // A board framed with an origin of its own has no storage; one in memory stands in,
    // so a board's script that keeps a setting still runs.
    "try{[\"localStorage\",\"sessionStorage\"].forEach(function(name){try{window[name].length}catch(e){"
    "var items=new Map();Object.defineProperty(window,name,{configurable:true,value:{"
    "get length(){return items.size},key:function(i){var keys=Array.from(items.keys());return i<keys.length?keys[i]:null},"
    "getItem:function(k){k=String(k);return items.has(k)?items.get(k):null},"
    "setItem:function(k,v){items.set(String(k),String(v))},removeItem:function(k){items.delete(String(k))},"
    "clear:function(){items.clear()}}})}})}catch(e){}"
    // The canvas page can't read a board's document: it asks for the element under a
    // point by message, and this block answers with a description of it (or null).
    "try{window.addEventListener(\"message\",function(event){var ask=event.data;"
    "if(event.source!==window.parent||!ask||ask.lumbra!==\"element\")return;"
    "var node=document.elementFromPoint(Number(ask.x)||0,Number(ask.y)||0),found=null;"
    "if(node&&node!==document.documentElement&&node!==document.body){"
    "var rect=node.getBoundingClientRect(),tag=node.tagName.toLowerCase(),classes=Array.from(node.classList),attributes=[];"
    "Array.from(node.attributes).forEach(function(a){if(a.name!==\"style\"&&a.value.length<=200)"
    "attributes.push(a.name+\"=\\\"\"+a.value.replace(/\"/g,\"&quot;\")+\"\\\"\")});"
    "found={tag:tag,selector:tag+(node.id?\"#\"+node.id:classes.length?\".\"+classes.join(\".\"):\"\"),"
    "width:Math.round(rect.width),height:Math.round(rect.height),"
    "text:(node.innerText||node.textContent||\"\").trim().replace(/\\s+/g,\" \").slice(0,160),"
    "attributes:attributes,classes:classes.join(\" \")}}"
    "event.source.postMessage({lumbra:\"element\",id:ask.id,element:found},\"*\")})}catch(e){}"
    "})();";

const std::string& BoardGuard::tag() {
    // `script` must never contain a closing script tag, even inside a string, because the HTML
    // parser would end the element there. The tag is built on the first call, which therefore has
    // to come after `script` is initialised.
    static const std::string made = "<script>" + script + "</script>";
    return made;
}

std::string BoardGuard::guarded(std::string_view html) {
    // GRegex expects valid UTF-8 unless told otherwise, so other bytes are returned as they are,
    // with no tag added.
    if (!characters::isUTF8(html)) return std::string(html);
    // The word boundary keeps "<header>" from being taken for the head, while a head with
    // attributes still matches.
    static GRegex* head = pattern("<head\\b[^>]*>");
    static GRegex* doctype = pattern("^\\s*<!doctype[^>]*>");
    std::optional<std::size_t> after = endOfMatch(head, html);
    // Without a head the tag goes behind the doctype, since a script in front of it would put the
    // page into quirks mode.
    if (!after) after = endOfMatch(doctype, html);
    // For "<!doctype html><p>Hi" there is no head and the doctype ends at 15, so the tag goes
    // between it and the "<p>". With neither match the offset is 0 and the tag comes first, which
    // also covers empty input.
    const std::size_t at = after.value_or(0);
    std::string result;
    result.reserve(html.size() + tag().size());
    result.append(html.substr(0, at)).append(tag()).append(html.substr(at));
    return result;
}

}  // namespace lumbra
