-- Texts of the metro ticket receipt.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('serial', 'سریال', 'Serial'),
('tarikh engheza colon', 'تاریخ انقضا:', 'Expiry date:'),
('device serial', 'سریال دستگاه', 'Device serial'),
('foroosh naghdi motesadi', 'فروش نقدی متصدی', 'Cash sale by the operator'),
('shomare peygiri marja colon', 'شماره پیگیری مرجع:', 'Reference tracking number:');
