/*
 * Gives new engines the JavaScript functions that JsonDocument's scripts call; the literal is raw,
 * so the escape in "\r\n" is read by the engine, not by C++. get__nodeValue collects into the
 * global str_all, which its caller must create first.
 */
#include "script/JsonHelperScript.h"

namespace qw {

// for...in also visits the two methods put on Object.prototype, so the loops over members must
// skip functions. get__extend merges in depth: {"a":1,"b":{"c":2}} given {"a":5,"b":{"d":3}}
// becomes {"a":5,"b":{"c":2,"d":3}}, while arrays have the new items added at the end.
const char16_t* const kJsonHelperScript = uR"js(
function get__nodeValue(str_json, recursion) {
    for (var key in str_json) {
        var member = str_json[key];
        var tag = Object.prototype.toString.call(member);
        if (tag == "[object Object]" || tag == "[object Array]") {
            if (recursion)
                get__nodeValue(member, recursion);
        } else if (tag == "[object String]" || tag == "[object Number]" || tag == "[object Boolean]") {
            str_all.push(member);
        }
    }
    return str_all;
}

function get__count(c) {
    return Object.prototype.toString.call(c) == "[object Array]" ? c.length : 0;
}

function get__name_All(a) {
    if (Object.prototype.toString.call(a) != "[object Object]")
        return "";
    var names = [];
    for (var key in a) {
        if (typeof a[key] != "function")
            names.push(key);
    }
    return names.join("\r\n");
}

function get__extend(target, source) {
    if (Object.prototype.toString.call(target) == "[object Array]") {
        for (var i = 0; i < source.length; i++)
            target.push(source[i]);
        return target;
    }
    for (var key in source) {
        switch (typeof target[key]) {
        case "string":
        case "boolean":
        case "undefined":
        case "number": // a number member takes the source's value as a whole
            target[key] = source[key];
            break;
        case "object":
            target[key] = target[key] === null ? source[key] : get__extend(target[key], source[key]);
            break;
        }
    }
    return target;
}

Object.prototype.toJSONString = function () { return JSON.stringify(this); };
Object.prototype.parseJSON = function () { return JSON.parse(this); };
)js";

} // namespace qw
