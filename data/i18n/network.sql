-- Texts of the network manager: the errors of a failed medium open or
-- connect, and the SIM credit check.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('ertebate physicy ghat mibashad', 'ارتباط فیزیکی قطع میباشد', 'The network cable is unplugged'),
('boroz eshkal dar shabake', 'بروز اشکال در شبکه', 'Network problem'),
('khat mashghool ast', 'خط مشغول است', 'The line is busy'),
('khat motasel nist', 'خط متصل نیست', 'The line is not connected'),
('simcard not available', 'سیم کارت موجود نیست', 'SIM card not available'),
('borooz khata dar jost o jooye anten', 'بروز خطا در جستجوی آنتن', 'Mobile network not found'),
('khata dar etesal be wifi', 'خطا در اتصال به وای فای', 'Wi-Fi connection failed'),
('dongle connection problem', 'اشکال در ارتباط دانگل', 'Dongle connection problem'),
('etebar simcard', 'اعتبار سیم کارت', 'SIM card credit'),
('mojoodi kafi nist', 'موجودی کافی نیست', 'Insufficient credit');
