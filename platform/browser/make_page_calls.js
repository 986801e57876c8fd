// Makes the page's side of the calls between the programs and the page from
// their table (page_calls.h): the --js-library through which each of the
// page's functions reaches the page's own scripts, and the handle through
// which those scripts call the programs.
//
//   node make_page_calls.js PAGE_CALLS_H OUT_LIBRARY_JS
//
// The library hands the calls on to the object the page gives the module
// as `page` (scripts/calls.js), and gives that object, once, what it needs of
// the module (scripts/lessons.js): its memory, its files, the programs' calls.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const ROW = /^FRACTIONS_(PAGE_CALL|PAGE_WAIT|PROGRAM_CALL)\((.*)\)$/;
const KINDS = { PAGE_CALL: 'call', PAGE_WAIT: 'wait', PROGRAM_CALL: 'program' };

// A parameter's name: the last word of its declaration.
function parameterName(declaration) {
  const words = declaration.trim().match(/[A-Za-z_][A-Za-z0-9_]*/g);
  if (!words || words.length < 2) throw new Error('a parameter without a name: ' + declaration);
  return words[words.length - 1];
}

// The rows as [{kind: 'call' | 'wait' | 'program', module, result, name,
// parameters: [name...]}], in their order.
export function readCalls(text) {
  const calls = [];
  for (const line of text.split('\n')) {
    const row = ROW.exec(line.trim());
    if (!row) continue;
    const open = row[2].lastIndexOf('(');
    const head = row[2].substring(0, open).split(',').map((part) => part.trim()).filter(Boolean);
    const list = row[2].substring(open + 1, row[2].lastIndexOf(')')).trim();
    const parameters = list ? list.split(',').map(parameterName) : [];
    const kind = KINDS[row[1]];
    const [module, result, name] = kind === 'program' ? [null, ...head] : head;
    calls.push({ kind, module, result, name, parameters });
  }
  return calls;
}

export function library(calls) {
  const entries = [];
  for (const call of calls.filter((each) => each.kind !== 'program')) {
    const list = call.parameters.join(', ');
    const handOn = "Module['page']." + call.name + '(' + list + ')';
    const body = call.kind === 'wait' ?
      'return Asyncify.handleAsync(function() { return ' + handOn + '; });' :
      'return ' + handOn + ';';
    entries.push('  ' + call.name + '__deps: [\'$FractionsPage\'],\n' +
      '  ' + call.name + ': function(' + list + ') { ' + body + ' },');
  }
  const programs = calls.filter((each) => each.kind === 'program').map((call) =>
    '        ' + call.name + ": function() { return Module['_" + call.name +
    "'].apply(null, arguments); },");
  return [
    '// Made by the build from platform/browser/page_calls.h (make_page_calls.js).',
    'mergeInto(LibraryManager.library, {',
    "  $FractionsPage__deps: ['$FS', '$PATH', '$PATH_FS', 'malloc', 'free', '$stringToNewUTF8'],",
    "  $FractionsPage__postset: 'FractionsPage();',",
    '  $FractionsPage: function() {',
    "    Module['page'].attach({",
    '      memory: function() { return HEAPU8; },',
    '      words: function() { return HEAP32; },',
    '      started: function() { return runtimeInitialized; },',
    '      text: UTF8ToString,',
    '      putText: stringToUTF8,',
    '      newText: stringToNewUTF8,',
    '      malloc: function(size) { return _malloc(size); },',
    '      free: function(pointer) { _free(pointer); },',
    '      files: FS,',
    '      path: PATH,',
    '      resolve: PATH_FS.resolve,',
    '      programs: {',
    ...programs,
    '      },',
    '    });',
    '  },',
    ...entries,
    '});',
    '',
  ].join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [table, out] = process.argv.slice(2);
  const made = library(readCalls(readFileSync(table, 'utf8')));
  let old = null;
  try {
    old = readFileSync(out, 'utf8');
  } catch (error) {}
  if (old !== made) writeFileSync(out, made);
}
