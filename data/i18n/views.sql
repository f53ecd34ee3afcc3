-- Texts of the masked entries and the scrollable views.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('tarikh na motabar ast', 'تاریخ نامعتبر است', 'Invalid date'),
('address jadid colon', 'آدرس جدید:', 'New address:');
