/*
 * Holds the prelude script and hands it out twice: once as text and once compiled to bytecode,
 * each made on first request and then reused. The script first defines three global helpers.
 * get__count gives an array's length. get__name_All gives an object's non-function member names
 * joined by CR LF. get__extend is an in-place merge. An immediately invoked function, given the
 * global object as `global`, then adds a JSON stringify and parse, toJSON on Date, String, Number
 * and Boolean, and toJSONString and parseJSON, each only if the engine lacks that member. Those
 * last two go on Object.prototype, so every object inherits them, which is why JsonSnapshot's
 * IsInheritedByObjects lists both names.
 */
#include "script/prelude.h"

#include "script/script_control.h"

namespace vantrel {
namespace {

// get__count gives the length of an array (0 for anything else); get__name_All the member
// names of a plain object that are not functions, one per line. All of it is ES5, so that
// any engine of that level runs it.
constexpr char kPrelude[] =
    R"js(function get__count(c){var obj=Object.prototype.toString.call(c);if(obj=='[object Array]'){return c.length}else{return 0}}
function get__name_All(a){var obj=Object.prototype.toString.call(a);if(obj=='[object Object]'){var ary=new Array();for(var key in a){if(typeof a[key]!=='function'){ary.push(key)}}return ary.join('\r\n')}else{return''}}
// Merges source into target in place and returns target. An array target takes the
// elements of source at its end. Otherwise each member that a for-in loop over source
// yields replaces a string, boolean, number or missing member of target, is merged into
// an object (or null) member, and leaves a function member alone.
function get__extend(target, source) {
  if (Object.prototype.toString.call(target) == '[object Array]') {
    for (var i = 0; i < source.length; i++) {
      target.push(source[i]);
    }
    return target;
  }
  for (var name in source) {
    switch (typeof target[name]) {
      case 'string':
      case 'boolean':
      case 'number':
      case 'undefined':
        target[name] = source[name];
        break;
      case 'object':
        target[name] = get__extend(target[name], source[name]);
        break;
      default:
        break;
    }
  }
  return target;
}
// A JSON serializer and parser for an engine without them, and the conversion methods
// around them. Each member is added only where the engine does not have it.
(function (global) {
  var classOf = function (v) { return Object.prototype.toString.call(v); };
  var hasOwn = function (o, k) { return Object.prototype.hasOwnProperty.call(o, k); };

  var shortEscapes = {'\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r',
                      '"': '\\"', '\\': '\\\\'};
  // Control characters, quote and backslash, and the characters that some programs drop
  // or treat as line breaks: all are written as escapes.
  var escapable = /[\\"\u0000-\u001f\u007f-\u009f\u00ad\u0600-\u0604\u070f\u17b4\u17b5\u200c-\u200f\u2028-\u202f\u2060-\u206f\ufeff\ufff0-\uffff]/g;
  function quote(s) {
    return '"' + s.replace(escapable, function (ch) {
      if (hasOwn(shortEscapes, ch)) return shortEscapes[ch];
      var hex = ch.charCodeAt(0).toString(16);
      return '\\u' + '0000'.slice(hex.length) + hex;
    }) + '"';
  }

  function stringify(value, replacer, space) {
    var gap = '';
    var indent = '';
    var replacerFunction = typeof replacer === 'function' ? replacer : null;
    var keyList = null;
    var stack = [];
    var i;

    if (classOf(space) === '[object Number]') {
      var width = Math.min(10, Math.floor(Number(space)));
      for (i = 0; i < width; i++) gap += ' ';
    } else if (classOf(space) === '[object String]') {
      gap = String(space).slice(0, 10);
    }
    if (!replacerFunction && classOf(replacer) === '[object Array]') {
      keyList = [];
      var seen = {};
      for (i = 0; i < replacer.length; i++) {
        var item = replacer[i];
        var kind = classOf(item);
        if (kind !== '[object String]' && kind !== '[object Number]') continue;
        item = String(item);
        if (hasOwn(seen, item)) continue;
        seen[item] = true;
        keyList.push(item);
      }
    }

    function serialize(key, holder) {
      var v = holder[key];
      if (v !== null && typeof v === 'object' && typeof v.toJSON === 'function') {
        v = v.toJSON(key);
      }
      if (replacerFunction) v = replacerFunction.call(holder, key, v);
      if (v !== null && typeof v === 'object') {
        var kind = classOf(v);
        if (kind === '[object Number]') v = Number(v);
        else if (kind === '[object String]') v = String(v);
        else if (kind === '[object Boolean]') v = v.valueOf();
      }
      switch (typeof v) {
        case 'string':
          return quote(v);
        case 'number':
          return isFinite(v) ? String(v) : 'null';
        case 'boolean':
          return String(v);
        case 'object':
          if (v === null) return 'null';
          return classOf(v) === '[object Array]' ? serializeArray(v) : serializeObject(v);
        default:
          return undefined;
      }
    }

    function enter(v) {
      for (var k = 0; k < stack.length; k++) {
        if (stack[k] === v) throw new TypeError('JSON.stringify: cyclic structure');
      }
      stack.push(v);
    }

    function wrap(parts, open, close, outer) {
      if (parts.length === 0) return open + close;
      if (!gap) return open + parts.join(',') + close;
      return open + '\n' + indent + parts.join(',\n' + indent) + '\n' + outer + close;
    }

    function serializeArray(v) {
      enter(v);
      var outer = indent;
      indent += gap;
      var parts = [];
      for (var k = 0; k < v.length; k++) {
        var s = serialize(String(k), v);
        parts.push(s === undefined ? 'null' : s);
      }
      var text = wrap(parts, '[', ']', outer);
      indent = outer;
      stack.pop();
      return text;
    }

    function serializeObject(v) {
      enter(v);
      var outer = indent;
      indent += gap;
      var keys = keyList;
      if (!keys) {
        keys = [];
        for (var name in v) {
          if (hasOwn(v, name)) keys.push(name);
        }
      }
      var parts = [];
      for (var k = 0; k < keys.length; k++) {
        var s = serialize(keys[k], v);
        if (s !== undefined) parts.push(quote(keys[k]) + (gap ? ': ' : ':') + s);
      }
      var text = wrap(parts, '{', '}', outer);
      indent = outer;
      stack.pop();
      return text;
    }

    return serialize('', {'': value});
  }

  function parse(text, reviver) {
    var s = String(text);
    var at = 0;

    function fail(what) {
      throw new SyntaxError('JSON.parse: ' + what + ' at position ' + at);
    }
    function skipWhite() {
      while (at < s.length) {
        var c = s.charAt(at);
        if (c !== ' ' && c !== '\t' && c !== '\n' && c !== '\r') break;
        at++;
      }
    }
    function expectWord(word, result) {
      if (s.substr(at, word.length) !== word) fail('unexpected character');
      at += word.length;
      return result;
    }
    function readNumber() {
      var start = at;
      if (s.charAt(at) === '-') at++;
      if (s.charAt(at) === '0') {
        at++;
      } else if (s.charAt(at) >= '1' && s.charAt(at) <= '9') {
        while (s.charAt(at) >= '0' && s.charAt(at) <= '9') at++;
      } else {
        fail('bad number');
      }
      if (s.charAt(at) === '.') {
        at++;
        if (!(s.charAt(at) >= '0' && s.charAt(at) <= '9')) fail('bad number');
        while (s.charAt(at) >= '0' && s.charAt(at) <= '9') at++;
      }
      if (s.charAt(at) === 'e' || s.charAt(at) === 'E') {
        at++;
        if (s.charAt(at) === '+' || s.charAt(at) === '-') at++;
        if (!(s.charAt(at) >= '0' && s.charAt(at) <= '9')) fail('bad number');
        while (s.charAt(at) >= '0' && s.charAt(at) <= '9') at++;
      }
      return Number(s.slice(start, at));
    }
    function readString() {
      var out = '';
      var from = ++at;
      while (at < s.length) {
        var c = s.charAt(at);
        if (c === '"') {
          out += s.slice(from, at++);
          return out;
        }
        if (c < ' ') fail('control character in string');
        if (c !== '\\') {
          at++;
          continue;
        }
        out += s.slice(from, at);
        var e = s.charAt(++at);
        if (e === 'u') {
          var hex = s.substr(at + 1, 4);
          if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail('bad unicode escape');
          out += String.fromCharCode(parseInt(hex, 16));
          at += 5;
        } else {
          var simple = {'"': '"', '\\': '\\', '/': '/', 'b': '\b', 'f': '\f', 'n': '\n',
                        'r': '\r', 't': '\t'};
          if (!hasOwn(simple, e)) fail('bad escape');
          out += simple[e];
          at++;
        }
        from = at;
      }
      fail('unterminated string');
    }
    function readValue() {
      skipWhite();
      var c = s.charAt(at);
      if (c === '{') return readObject();
      if (c === '[') return readArray();
      if (c === '"') return readString();
      if (c === 't') return expectWord('true', true);
      if (c === 'f') return expectWord('false', false);
      if (c === 'n') return expectWord('null', null);
      return readNumber();
    }
    function readArray() {
      var result = [];
      at++;
      skipWhite();
      if (s.charAt(at) === ']') {
        at++;
        return result;
      }
      for (;;) {
        result.push(readValue());
        skipWhite();
        var c = s.charAt(at++);
        if (c === ']') return result;
        if (c !== ',') fail('expected , or ]');
      }
    }
    function readObject() {
      var result = {};
      at++;
      skipWhite();
      if (s.charAt(at) === '}') {
        at++;
        return result;
      }
      for (;;) {
        skipWhite();
        if (s.charAt(at) !== '"') fail('expected a member name');
        var name = readString();
        skipWhite();
        if (s.charAt(at++) !== ':') fail('expected :');
        result[name] = readValue();
        skipWhite();
        var c = s.charAt(at++);
        if (c === '}') return result;
        if (c !== ',') fail('expected , or }');
      }
    }

    var result = readValue();
    skipWhite();
    if (at < s.length) fail('unexpected text after the value');
    if (typeof reviver !== 'function') return result;

    function walk(holder, key) {
      var v = holder[key];
      if (v !== null && typeof v === 'object') {
        var keys = [];
        if (classOf(v) === '[object Array]') {
          for (var k = 0; k < v.length; k++) keys.push(String(k));
        } else {
          for (var name in v) {
            if (hasOwn(v, name)) keys.push(name);
          }
        }
        for (var j = 0; j < keys.length; j++) {
          var revived = walk(v, keys[j]);
          if (revived === undefined) delete v[keys[j]];
          else v[keys[j]] = revived;
        }
      }
      return reviver.call(holder, key, v);
    }
    return walk({'': result}, '');
  }

  function two(n) { return n < 10 ? '0' + n : String(n); }
  function valueOfThis() { return this.valueOf(); }

  if (typeof global.JSON !== 'object' || global.JSON === null) global.JSON = {};
  if (typeof global.JSON.stringify !== 'function') global.JSON.stringify = stringify;
  if (typeof global.JSON.parse !== 'function') global.JSON.parse = parse;
  if (typeof Date.prototype.toJSON !== 'function') {
    Date.prototype.toJSON = function () {
      if (!isFinite(this.valueOf())) return null;
      var ms = String(this.getUTCMilliseconds());
      return this.getUTCFullYear() + '-' + two(this.getUTCMonth() + 1) + '-' +
          two(this.getUTCDate()) + 'T' + two(this.getUTCHours()) + ':' +
          two(this.getUTCMinutes()) + ':' + two(this.getUTCSeconds()) + '.' +
          '000'.slice(ms.length) + ms + 'Z';
    };
  }
  if (typeof String.prototype.toJSON !== 'function') String.prototype.toJSON = valueOfThis;
  if (typeof Number.prototype.toJSON !== 'function') Number.prototype.toJSON = valueOfThis;
  if (typeof Boolean.prototype.toJSON !== 'function') Boolean.prototype.toJSON = valueOfThis;
  if (typeof Object.prototype.toJSONString !== 'function') {
    Object.prototype.toJSONString = function (filter) { return JSON.stringify(this, filter); };
  }
  if (typeof Object.prototype.parseJSON !== 'function') {
    Object.prototype.parseJSON = function (filter) { return JSON.parse(this, filter); };
  }
})(this);
)js";

}  // namespace

// Gives a reference to a function-local static, so each call returns the same Text object and the
// reference stays valid for the rest of the program. The language makes the initialization run
// once, even when several threads make the first call together; the others wait until it is done.
// No caller needs to set anything up first.
const Text& Prelude() {
  static const Text prelude = Text::fromBytes(kPrelude);
  return prelude;
}

// Compiles the prelude at most once and keeps the result for every later call. Its first call also
// builds Prelude() if nothing has asked for it yet, so the two statics can be reached in either
// order. If CompileProgram throws, the static is left uninitialized and the exception reaches the
// caller; the next call tries the compilation again instead of returning an empty string.
const std::string& PreludeBytecode() {
  // The compiled form is stored as whatever std::string CompileProgram returns for the prelude
  // text. It does not depend on any engine, so one copy serves callers on every thread. Any change
  // to kPrelude changes both this bytecode and Prelude() the next time the program starts.
  static const std::string bytecode = ScriptControl::CompileProgram(Prelude());
  return bytecode;
}

}  // namespace vantrel
