-- The language database: one row per message key, one column per language.
-- Kept here in UTF-8 for editing; the build converts it to Windows-1256 (the
-- character set the screen and printer layers expect) and loads it into
-- i18n.db.
CREATE TABLE IF NOT EXISTS [all] ([name] TEXT PRIMARY KEY, [FA] TEXT, [EN] TEXT);
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('lotfan montazer bemanid', 'لطفا منتظر بمانید', 'Please wait'),
('peykarbandi movafaghiat amiz', 'پیکربندی موفقیت آمیز', 'Configuration successful');
