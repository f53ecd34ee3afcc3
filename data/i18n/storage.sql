-- Texts of the storage and configuration layer.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('lotfan montazer bemanid', 'لطفا منتظر بمانید', 'Please wait'),
('peykarbandi movafaghiat amiz', 'پیکربندی موفقیت آمیز', 'Configuration successful');
