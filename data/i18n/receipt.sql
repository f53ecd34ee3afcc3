-- Texts of the receipts: the shipped template's phrases and the labels and
-- values the receipt lines print.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('noskhe moshtari', 'نسخه مشتری', 'Customer copy'),
('noskhe foroshande', 'نسخه فروشنده', 'Merchant copy'),
('chape mojadad', 'چاپ مجدد', 'Reprint'),
('sepas az kharid shoma', 'از خرید شما سپاسگزاریم', 'Thank you for your purchase'),
('kharid', 'خرید', 'Purchase'),
('shenaseye terminal', 'شناسه ترمینال', 'Terminal ID'),
('shomareye peygiri', 'شماره پیگیری', 'Trace number'),
('shomareye marja colon', 'شماره مرجع:', 'Reference number:'),
('shomareye card', 'شماره کارت', 'Card number'),
('tarakonesh movafagh', 'تراکنش موفق', 'Approved'),
('tarakonesh namovafagh', 'تراکنش ناموفق', 'Declined'),
('foroshgahe nemune', 'فروشگاه نمونه', 'Sample shop'),
('emza moshtari', 'امضای مشتری', 'Customer signature'),
('moshtari gerami colon', 'مشتری گرامی:', 'Dear customer:');
