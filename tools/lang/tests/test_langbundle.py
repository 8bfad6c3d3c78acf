"""The language check on a small source tree: what it finds, what it refuses, what it lets by."""
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOL = os.path.join(os.path.dirname(__file__), '..', 'langbundle.py')

SOURCE = textwrap.dedent('''\
    void Page::build() {
        auto* ok = new QPushButton(QStringLiteral("Apply"), this);
        ok->setObjectName(QStringLiteral("applyButton"));
        setWindowTitle(tr("Unit Settings"));
        label->setText(QStringLiteral("Opening %1").arg(name));
        trace(QStringLiteral("debug line for the trace"));
        DoMessageBox(QStringLiteral("Cannot write ") + path, MB_OK);
        for (const auto& [text, id] : {std::pair{tr("Export selected rows"), 1}}) add(text, id);
        dialog.setTitle(mode ? tr("Upload") : title);
        value->setText(talvo::translated(QString::asprintf("%d Hz", hz)));
    }
    constexpr StringEntry kStrings[] = {
        {101, "Connection refused by the unit"},
    };
''')
ENTRIES = {
    'Apply': 'Применить', 'Unit Settings': 'Настройки регистратора',
    'Opening %1': 'Открытие %1', 'Cannot write %s': 'Не удаётся записать %s',
    'Connection refused by the unit': 'Регистратор отказал в подключении',
    'Export selected rows': 'Экспортировать выбранные строки', 'Upload': 'Выгрузить',
    '%d Hz': '%d Гц', 'Uploading %1': 'Выгрузка %1',
}


class LanguageCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(self.dir.name, 'app'))
        self.write('app/page.cpp', SOURCE)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        with open(os.path.join(self.dir.name, name), 'w', encoding='utf-8') as f:
            f.write(text)

    def check(self, entries, gallery=None):
        lines = [f'{json.dumps(e, ensure_ascii=False)} = {json.dumps(r, ensure_ascii=False)}'
                 for e, r in entries.items()]
        self.write('russian.txt', '# test\n' + '\n'.join(lines) + '\n')
        args = [sys.executable, TOOL, 'check', '--source', os.path.join(self.dir.name, 'russian.txt'),
                '--root', self.dir.name]
        if gallery is not None:
            self.write('texts.txt', ''.join(f'win\t{json.dumps(t)}\n' for t in gallery))
            args += ['--gallery-texts', os.path.join(self.dir.name, 'texts.txt')]
        run = subprocess.run(args, capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_complete_passes(self):
        self.assertEqual(self.check(ENTRIES), (0, ''))

    def test_each_missing_text_listed_with_its_file(self):
        entries = dict(ENTRIES)
        del entries['Apply']
        del entries['Connection refused by the unit']
        code, out = self.check(entries)
        self.assertEqual(code, 1)
        self.assertIn('app/page.cpp:2: "Apply"', out)
        self.assertIn('app/page.cpp:13: "Connection refused by the unit"', out)
        self.assertNotIn('applyButton', out)
        self.assertNotIn('debug line', out)

    def test_texts_for_people_are_found_wherever_the_code_builds_them(self):
        # Given to tr() inside braces, in a choice, printf-built for a value box; a word that
        # only starts another entry ("Uploading %1") or a pattern that would match the built
        # text does not stand for the literal's own entry.
        for english in ('Export selected rows', 'Upload', '%d Hz'):
            with self.subTest(english=english):
                entries = dict(ENTRIES)
                del entries[english]
                entries['%1 %2'] = '%1 %2'
                code, out = self.check(entries)
                self.assertEqual(code, 1)
                self.assertIn(json.dumps(english), out)

    def test_bad_entries_refused(self):
        for english, russian, why in [
                ('Apply', '', 'empty translation'),
                ('Apply', 'TODO', 'unfinished'),
                ('Apply', 'Apply', 'not translated'),
                ('Opening %1', 'Открытие', 'format specifiers'),
                ('Cannot write %s', 'Не удаётся записать %d', 'format specifiers')]:
            with self.subTest(english=english, russian=russian):
                entries = dict(ENTRIES)
                entries[english] = russian
                code, out = self.check(entries)
                self.assertEqual(code, 1)
                self.assertIn(why, out)

    def test_gallery_texts_from_the_code_only(self):
        # "Unit Settings" written in code and shown untranslated fails; a unit's own name does not.
        entries = dict(ENTRIES)
        del entries['Unit Settings']
        code, out = self.check(entries, gallery=['Unit Settings', 'Office Main Gate',
                                                  'Opening /x.wav'])
        self.assertEqual(code, 1)
        self.assertIn('(window win): "Unit Settings"', out)
        self.assertNotIn('Office', out)


if __name__ == '__main__':
    unittest.main()
