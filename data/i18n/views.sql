-- Texts of the masked entries and the scrollable views.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('tarikh na motabar ast', 'تاریخ نامعتبر است', 'Invalid date'),
('address jadid colon', 'آدرس جدید:', 'New address:'),
('paein', 'پایین', 'Down'),
('bala', 'بالا', 'Up'),
('kalabarg vahed kala', 'واحد کالا', 'Goods unit'),
('kalabarg gram', 'گرم', 'Gram'),
('kalabarg addad', 'عدد', 'Count');
