-- Texts of the transaction report dialogs, the report browser and the
-- configuration report.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('badi', 'بعدی', 'Next'),
('ghabli', 'قبلی', 'Previous'),
('gozareshat payan yaft', 'گزارشات پایان یافت', 'End of the reports'),
('noe gozareh', 'نوع گزارش', 'Report type'),
('hameye tarakoneshhaye movafagh', 'همه تراکنش‌های موفق', 'All approved transactions'),
('hafeze kafi nist', 'حافظه کافی نیست', 'Not enough memory'),
('virayesh', 'ویرایش', 'Version'),
('serial', 'سریال', 'Serial'),
('tarikh noskhe', 'تاریخ نسخه', 'Version date'),
('vaziat chand hesabi', 'وضعیت چند حسابی', 'Split settlement'),
('hesab faal colon', 'حساب فعال:', 'Active account:'),
('estelam ghabz bargh', 'استعلام قبض برق', 'Electricity bill inquiry'),
('maliati', 'مالیاتی', 'Tax'),
('bedune barresi', 'بدون بررسی', 'Not checked'),
('vaziat nobat kari', 'وضعیت نوبت کاری', 'Work shifts'),
('samane pardakht banki', 'سامانه پرداخت بانکی', 'Bank payment system'),
('socket mobtani bar nii', 'سوکت مبتنی بر NII', 'NII-based socket');
