-- The language database: one row per message key, one column per language.
-- The files of this folder are kept in UTF-8 for editing; the build joins
-- them in name order, converts them to Windows-1256 (the character set the
-- screen and printer layers expect) and loads them into i18n.db. Each
-- subsystem keeps its keys in a file of its own. Windows-1256 has no Persian
-- digits: write ASCII digits, which the screen shows as Persian ones under
-- right alignment.
CREATE TABLE IF NOT EXISTS [all] ([name] TEXT PRIMARY KEY, [FA] TEXT, [EN] TEXT);
