#!/usr/bin/python3
"""Language bundles from resources/lang/<language>.txt.

  langbundle.py build --source FILE --version V --out BUNDLE...
      writes each BUNDLE (UTF-8 JSON) for the programs' loader (platform/strings.h).
  langbundle.py check --source FILE --root REPO [--gallery-texts FILE]
      fails, listing each text with its file, when a text shown by the programs has no entry, or
      when an entry is empty, unfinished, or has other format specifiers than its English text.

The shown texts are found in the sources (string tables, and literals given to the calls that
set a visible text: see VISIBLE_CALLS) and, with --gallery-texts, in every gallery window as it
is shown (texts the sources hold as literals).
"""
import argparse
import json
import os
import re
import sys

ENTRY = re.compile(r'^"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*$')
MARKER = re.compile(r'%(?:%|L?[1-9][0-9]?|[-+ 0#]*[0-9]*(?:\.[0-9]+)?(?:hh|h|ll|l|L|z|j|t|I64)?'
                  r'[diouxXcsSfFeEgGp])')
ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '"': '"', '\\': '\\'}


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != '\\':
            out.append(c)
            i += 1
            continue
        n = text[i + 1] if i + 1 < len(text) else ''
        if n in ESCAPES:
            out.append(ESCAPES[n])
            i += 2
        elif n == 'u' and re.match(r'[0-9a-fA-F]{4}', text[i + 2:i + 6]):
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 6
        else:
            raise ValueError(f'{where}: unknown escape \\{n}')
    return ''.join(out)


def escape(text):
    return json.dumps(text, ensure_ascii=False)


def read_source(path):
    """(entries {english: translation}, problems [text])."""
    entries, problems = {}, []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            where = f'{path}:{number}'
            m = ENTRY.match(line.strip())
            if not m:
                problems.append(f'{where}: not an entry ("English" = "Russian"): {line}')
                continue
            try:
                english, russian = unescape(m.group(1), where), unescape(m.group(2), where)
            except ValueError as e:
                problems.append(str(e))
                continue
            if english in entries:
                problems.append(f'{where}: {escape(english)} is there twice')
            entries[english] = russian
            problems.extend(f'{where}: {p}' for p in entry_problems(english, russian))
    return entries, problems


def specifiers(text):
    return [s for s in MARKER.findall(text) if s != '%%']


def entry_problems(english, russian):
    if not english.strip():
        yield 'empty English text'
    if not russian.strip():
        yield f'{escape(english)} has an empty translation'
        return
    if re.search(r'TODO|FIXME|\?\?\?|XXX', russian):
        yield f'{escape(english)} is unfinished: {escape(russian)}'
    if russian == english and re.search(r'[a-z]{3,}', english) and not KEPT.search(english):
        yield f'{escape(english)} is not translated'
    es, rs = specifiers(english), specifiers(russian)
    numbered = [s for s in es if s[-1].isdigit()]
    if numbered and sorted(es) != sorted(rs) or not numbered and es != rs:
        yield f'{escape(english)}: format specifiers {es} became {rs}'
    if english.endswith('\n') != russian.endswith('\n'):
        yield f'{escape(english)}: the line end at the end differs'


# Names and terms that read the same in Russian, and "English", as a language names itself (a
# translation equal to its English text is taken as unfinished otherwise).
KEPT = re.compile(r'^[^a-z]*(?:talvo\w*|Talvo\w*|Omrax\w*|G\.72\d|MELP|FLAC|MP3|PCM|WAV|FTPS?|'
                  r'ZazavaRAD|Duvi Zudada|SendCmd|ACM|DSP|CPU|URL|IP|DC|AGC|VAD|IMG|ROM|BIN|XML|CSV|English|\s|[^A-Za-z])*$')


# --- build ---------------------------------------------------------------------------------------

def build(args):
    entries, problems = read_source(args.source)
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        return 1
    bundle = {'version': args.version, 'texts': entries}
    if args.locale:
        bundle['locale'] = args.locale
    text = json.dumps(bundle, ensure_ascii=False, indent=0, sort_keys=True) + '\n'
    for out in args.out:
        tmp = out + '.tmp'
        with open(tmp, 'w', encoding='utf-8') as f:
            f.write(text)
        os.replace(tmp, out)
    return 0


# --- matching, as platform/strings.cpp does it ---------------------------------------------------

def capture(marker):
    kind = marker[-1]
    if kind.isdigit() or kind in 'sS':
        return '(.*?)'
    if kind == 'c':
        return '(.)'
    if kind == 'u':
        return '( *[0-9]+)'
    if kind in 'xXp':
        return '( *(?:0x)?[0-9A-Fa-f]+)'
    if kind in 'dio':
        return '( *[-+]?[0-9]+)'
    return '( *[-+]?[0-9.eEinfa]+)'


def glued(piece, fragment):
    """Whether piece starts or ends the fragment as whole words."""
    n = len(piece)
    return fragment == piece or \
        (fragment.startswith(piece) and not fragment[n].isalnum()) or \
        (fragment.endswith(piece) and not fragment[-n - 1].isalnum())


class Matcher:
    def __init__(self, entries):
        self.exact = entries
        self.patterns = []
        for key in entries:
            parts, last, groups = ['^'], 0, 0
            for m in MARKER.finditer(key):
                parts.append(re.escape(key[last:m.start()]))
                parts.append('%' if m.group(0) == '%%' else capture(m.group(0)))
                groups += m.group(0) != '%%'
                last = m.end()
            if groups:
                parts.append(re.escape(key[last:]) + '$')
                self.patterns.append((re.compile(''.join(parts), re.S), key))
        # The literal parts of every pattern: a literal glued to other text in code
        # ("Cannot write " + path) is covered by a pattern that holds it.
        self.fragments = [p for key in entries if MARKER.search(key)
                          for p in MARKER.split(key) if p.strip()]

    def one(self, text):
        return text in self.exact or any(p.match(text) for p, _ in self.patterns)

    def covers(self, text):
        if self.one(text):
            return True
        tab = text.find('\t')
        if tab > 0 and self.one(text[:tab]):
            return True
        trimmed = text.strip()
        return bool(trimmed) and trimmed != text and self.one(trimmed)

    def covers_literal(self, text):
        """A literal of the code: its own entry (it is a format itself, so another entry's
        pattern does not stand for it), or a piece of an entry that it is glued into."""
        if text in self.exact:
            return True
        tab = text.find('\t')
        if tab > 0 and text[:tab] in self.exact:
            return True
        trimmed = text.strip()
        if trimmed and trimmed != text and trimmed in self.exact:
            return True
        return len(trimmed) >= 8 and any(glued(trimmed, f.strip()) for f in self.fragments)


# --- texts in the sources ------------------------------------------------------------------------

# talvoView's and talvoConfig's folders (the flasher has no bundle).
FOLDERS = ['app', 'controls', 'unitlink', 'mainwnd', 'unitpanels', 'playback', 'dsp', 'ftp',
           'archive', 'config']
# Calls whose text arguments are shown: Qt's setters and widgets, and this code's message-box,
# status and widget helpers.
VISIBLE_CALLS = {
    # Qt
    'setText', 'setWindowTitle', 'setToolTip', 'setStatusTip', 'setWhatsThis',
    'setPlaceholderText', 'setTitle', 'setLabelText', 'setTabText', 'setTabToolTip', 'addTab',
    'insertTab', 'addAction', 'addMenu', 'addItem', 'addItems', 'insertItem', 'setItemText',
    'setHorizontalHeaderLabels', 'setVerticalHeaderLabels', 'setHeaderLabels', 'setHeaderLabel',
    'setSpecialValueText', 'setSuffix', 'setPrefix', 'setButtonText', 'showMessage', 'addRow',
    'setInformativeText', 'setNameFilters', 'setNameFilter', 'getOpenFileName',
    'getSaveFileName', 'getExistingDirectory', 'getText', 'getInt', 'information', 'warning',
    'critical', 'question', 'QLabel', 'QPushButton', 'QCheckBox', 'QRadioButton', 'QGroupBox',
    'QToolButton', 'QAction', 'QMenu', 'QMessageBox', 'QProgressDialog', 'QDockWidget',
    # this code's helpers
    'DoMessageBox', 'MessageBox', 'ErrorMessageBox', 'AfxMessageBox', 'ShowError', 'ShowWarning',
    'AskError', 'Ask', 'ShowFtpError', 'ReportError', 'ReportErrorF', 'errorBox', 'SetStatus',
    'SetStatusF', 'ShowStatus', 'SetMessage', 'Check', 'Radio', 'group', 'make', 'pair', 'check',
    'button', 'makeButton', 'tool', 'slider', 'addSwitch', 'COptionsPage', 'CAudioModuleDlg',
    'wrappedLabel', 'AddButton', 'addCommand', 'SetCaptionText', 'SetFileName', 'ShowJob',
    'add', 'insert', 'label', 'status', 'edit', 'Raise', 'ReportFailed', 'ReportSkipped',
    'addFolder', 'drawText', 'SetPlayTexts', 'ShellError',
}
# A literal handed to these is meant for people wherever it goes next.
TRANSLATED = {'tr', 'QObject::tr', 'QCoreApplication::translate', 'translated',
              'talvo::translated'}
# Wrappers around a literal: the call around them decides.
WRAPPERS = {'QStringLiteral', 'QLatin1String', 'QLatin1StringView', 'QString', 'fromLatin1',
            'fromUtf8', 'tr', 'QObject::tr', 'QString::fromLatin1', 'QString::fromUtf8',
            'QString::asprintf', 'asprintf', 'QCoreApplication::translate', 'Text', 'loadString'}
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|[(){};]|'
                   r'[A-Za-z_][A-Za-z_0-9:]*|\n|.', re.S)


def looks_shown(text, on_screen=False):
    """A text for people: words, not a key, object name, path or format of numbers only. A text
    seen on screen may be a single lower-case word too."""
    if not re.search(r'[A-Za-z]{2,}', re.sub(r'<[^>]*>|%[0-9]', '', text)):
        return False
    if not on_screen and re.fullmatch(r'[a-z][A-Za-z0-9_.]*', text):  # objectName, key, suffix
        return False
    if re.fullmatch(r'[\w./\\*?:-]+\.[a-z0-9]{1,4}', text) or text.startswith('/') or '://' in text:
        return False
    if re.search(r'\.(wav|mp3|flac|fla|log|tvf|xml|csv|img|WAV|MP3|FLAC|LOG)$', text):
        return False  # a file's name
    return True


def source_literals(path):
    """Yields (line, text, enclosing call) for every string literal of a C++ file; the call is
    "tr" when the literal is given to tr() (or translated()) itself. Braces count as calls too
    (std::pair{tr("x"), id}); a block's brace has no name and ends the search."""
    with open(path, encoding='utf-8') as f:
        src = f.read()
    stack, last, line, pending = [], None, 1, None
    for m in TOKEN.finditer(src):
        t = m.group(0)
        if t == '\n':
            line += 1
            continue
        if t.startswith('/*'):
            line += t.count('\n')
            continue
        if t.startswith('//') or t.isspace():
            continue
        if t.startswith('"'):
            text = t[1:-1]
            # "a" "b" is one literal
            pending = (pending[0], pending[1] + text) if pending else (line, text)
            continue
        if pending:
            call = None
            for n in reversed(stack):
                if n in TRANSLATED:
                    call = 'tr'
                    break
                if n not in WRAPPERS:
                    call = n
                    break
            yield pending[0], pending[1], call
            pending = None
        if t in '({':
            stack.append(last)
        elif t in ')}':
            if stack:
                stack.pop()
        last = t if re.match(r'[A-Za-z_]', t) else None


def cpp_unescape(text):
    try:
        return unescape(text.replace("\\'", "'"), '')
    except ValueError:
        return text


def code_texts(root):
    """{text: [where]} shown by the code, and {text: [where]} of every literal."""
    shown, literals = {}, {}
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if not name.endswith('.cpp') or name.endswith('_gallery.cpp'):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            with open(path, encoding='utf-8') as f:
                table = 'StringEntry' in f.read()
            for line, raw, call in source_literals(path):
                text = cpp_unescape(raw)
                where = f'{rel}:{line}'
                literals.setdefault(text, []).append(where)
                if not looks_shown(text):
                    continue
                if call in VISIBLE_CALLS or call == 'tr' or \
                        (table and call is None and looks_table(text)):
                    shown.setdefault(text, []).append(where)
    return shown, literals


def looks_table(text):
    # String-table rows: {ID, "text"}; registry names in the same files are single words.
    return ' ' in text.strip() or text.endswith((':', '.'))


def check(args):
    entries, problems = read_source(args.source)
    matcher = Matcher(entries)
    shown, literals = code_texts(args.root)
    missing = []
    for text, where in sorted(shown.items()):
        if not matcher.covers_literal(text):
            missing.append(f'{where[0]}: {escape(text)}')
    if args.gallery_texts:
        # Formats whose own words are a letter or two ("%d KB", "%sER%d:%s") match sample data
        # and trace lines more than texts: only formats with a word of their own count.
        literal_matcher = Matcher({t: t for t in literals if looks_shown(t) and
                                   re.search(r'[A-Za-z]{3,}', MARKER.sub('', t))})
        seen = set()
        with open(args.gallery_texts, encoding='utf-8') as f:
            for row in f:
                window, _, text = row.rstrip('\n').partition('\t')
                text = json.loads(text) if text.startswith('"') else text
                if text in seen or not looks_shown(text, True) or matcher.covers(text):
                    continue
                seen.add(text)
                # Only texts the code writes; sample data and names stay as they are.
                source = literals.get(text) or literals.get(text.split('\t')[0])
                if not source and not literal_matcher.one(text):
                    continue
                place = source[0] if source else 'a format in the sources'
                missing.append(f'{place} (window {window}): {escape(text)}')
    for p in problems:
        print(p)
    if missing:
        print(f'{len(missing)} shown text(s) without an entry in {args.source}; add a line '
              '"English" = "Russian" for each:')
        for m in missing:
            print('  ' + m)
    return 1 if problems or missing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest='command', required=True)
    b = sub.add_parser('build')
    b.add_argument('--source', required=True)
    b.add_argument('--version', required=True)
    b.add_argument('--out', required=True, nargs='+')
    b.add_argument('--locale', help="the bundle's language as a locale name (ru): Qt's own "
                                    "texts and dates follow it")
    c = sub.add_parser('check')
    c.add_argument('--source', required=True)
    c.add_argument('--root', required=True)
    c.add_argument('--gallery-texts')
    args = parser.parse_args()
    return build(args) if args.command == 'build' else check(args)


if __name__ == '__main__':
    sys.exit(main())
