-- Texts of the entry widgets, the lists and menus, and the idle screen.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('meghdar jadid colon', 'مقدار جدید:', 'New value:'),
('tedad na motabar ast', 'تعداد نامعتبر است', 'Invalid count'),
('kamtar az had mojaz', 'کمتر از حد مجاز', 'Below the allowed minimum'),
('meghdar na motabar', 'مقدار نامعتبر', 'Invalid value'),
('wait sweep card later', 'لطفا کمی بعد کارت بکشید', 'Please swipe the card later'),
('kart ra bekeshid', 'لطفا کارت را بکشید', 'Please swipe a card'),
('ramz ra dar pinpad vared konid', 'رمز را روی پین پد وارد کنید', 'Enter the PIN on the pin pad'),
('mablagh colon', 'مبلغ:', 'Amount:'),
('is connect', 'متصل شود؟', 'Connect?'),
('niaz be charge battery', 'نیاز به شارژ باتری', 'Battery needs charging'),
('tasvie needed', 'نیاز به تسویه', 'Settlement needed'),
('ozk', 'باشگاه مشتریان', 'Customer club'),
('pinpad', 'پین پد', 'Pin pad'),
('estefade az etebar sayeh', 'استفاده از اعتبار سایه', 'Sayeh credit in use');
